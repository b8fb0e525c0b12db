/*
 * Writes a readable log of a camera's traffic. The three tap methods differ only in their title
 * line and in whether they ask for a hex dump; all pass through Write, which takes the lock, opens
 * the file on first use and appends the entry. HexDump and ZeroPadUpper do the formatting.
 */
#include "camera/modules/cModuleLogger.h"

#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/cCameraManagerServices.h"

#include <cctype>

namespace CameraLibrary {

namespace {

// Leading blanks of a formatted number become '0', letters upper case.
void ZeroPadUpper(char* text) {
    // Only blanks before the first other character are replaced, so the trailing separator
    // survives: "  1a " becomes "001A ".
    bool leading = true;
    for (char* p = text; *p; ++p) {
        if (leading && *p == ' ') {
            *p = '0';
            continue;
        }
        leading = false;
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
}

}  // namespace

cModuleLogger::cModuleLogger(const char* path) : mPath(path ? path : "") {}

cModuleLogger::~cModuleLogger() {
    mLock.Lock();
    if (mFile) std::fclose(mFile);
    mFile = nullptr;
    mLock.Unlock();
}

void cModuleLogger::DrawOnImage(Camera* camera, Frame* frame, Bitmap* image) {
    if (!camera || !image || !camera->DrawImageStatus()) return;
    image->DrawTextSmall(image->Width() / 2 - 135, image->Height() - 30,
                         "Logging camera data and communication to file", 0xFFFFFF);
}

void cModuleLogger::OnIncomingData(Camera* camera, const unsigned char* bytes, int length) {
    Write(camera, "==== Incoming Data ============= Time Stamp: %4.3f ====== Byte Count: %d\n",
          false, bytes, length);
}

void cModuleLogger::OnIncomingCommandData(Camera* camera, const unsigned char* bytes,
                                          int length) {
    Write(camera, "==== Incoming Communication ==== Time Stamp: %4.3f ====== Byte Count: %d\n",
          true, bytes, length);
}

void cModuleLogger::OnOutgoingData(Camera* camera, const unsigned char* bytes, int length) {
    Write(camera, "==== Outgoing Communication ==== Time Stamp: %4.3f ====== Byte Count: %d\n",
          true, bytes, length);
}

// Needs mFile open and mLock held, both of which Write provides. Rows hold up to 16 bytes after
// their hexadecimal offset: 20 bytes give row 0000 with 16 and row 0010 with 4. A length of zero
// prints just the closing blank line.
void cModuleLogger::HexDump(const unsigned char* bytes, int length) {
    char text[32];
    for (int row = 0; row < length; row += 16) {
        std::snprintf(text, sizeof(text), "%4x ", row);
        ZeroPadUpper(text);
        std::fprintf(mFile, "%s", text);
        for (int i = row; i < length && i < row + 16; ++i) {
            std::snprintf(text, sizeof(text), "%2x ", bytes[i]);
            ZeroPadUpper(text);
            // The text already ends in a blank, so bytes stand two blanks apart.
            std::fprintf(mFile, "%s ", text);
        }
        std::fputs("\n", mFile);
    }
    std::fputs("\n", mFile);
}

void cModuleLogger::Write(Camera* camera, const char* title, bool dump,
                          const unsigned char* bytes, int length) {
    // An empty buffer is accepted even with a null pointer and is logged with byte count 0.
    if (length < 0 || (!bytes && length > 0)) return;
    mLock.Lock();
    if (!mOpenTried) {
        // Marked before opening, so a file that cannot be opened is tried only once.
        mOpenTried = true;
        mOpenTime = CameraManagerTimeStamp();
        mFile = std::fopen(mPath.c_str(), "w");
        if (mFile) {
            std::fprintf(mFile, "Camera Name: %s    Path: %s\n\n", camera ? camera->Name() : "",
                         camera ? camera->DevicePath() : "");
            // This dump ignores the dump flag. A first buffer from a command or outgoing tap
            // therefore appears twice, here and under its title line.
            HexDump(bytes, length);
        }
    }
    if (mFile) {
        // The title is the format string itself, so each title must take a double and then an int,
        // in that order.
        std::fprintf(mFile, title, CameraManagerTimeStamp() - mOpenTime, length);
        if (dump) HexDump(bytes, length);
    }
    mLock.Unlock();
}

}  // namespace CameraLibrary
