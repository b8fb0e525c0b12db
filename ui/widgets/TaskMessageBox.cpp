/*
 * Backs the program's modal questions and the small tables that go with them. CModalAsker runs the
 * real dialogs behind the IAsker interface, while the free functions only compute values:
 * message-box type flags become a task-dialog configuration, a clock time becomes a file-name
 * stamp, and a Quick Start link becomes a list of command ids. A caller builds a configuration
 * first and then hands it to an asker.
 */
#include "ui/widgets/TaskMessageBox.h"

#include <QMessageBox>

#include <cstdio>
#include <memory>

// The verification state is read after DoModal returns and before the dialog is destroyed at the
// end of the function.
int CModalAsker::AskTaskDialog(const CZelTaskDialogConfig& config, QWidget* parent, bool* verification) {
    auto dialog = std::make_unique<CZelTaskDialog>(config, parent);
    const int answer = dialog->DoModal();
    if (verification) *verification = dialog->VerificationChecked();
    return answer;
}

void CModalAsker::PlainWarning(const QString& caption, const QString& text) {
    QMessageBox::warning(nullptr, caption, text);
}

CMessageBoxIcon MessageBoxIconForType(unsigned type) {
    using Icon = CZelTaskDialogConfig::Icon;
    // Tested first because 0x30 contains both the 0x10 and the 0x20 bit, so either later test
    // would also match a warning.
    if ((type & 0x30) == 0x30) return {Icon::Warning, 0xFFFF};
    if (type & 0x10) return {Icon::Error, 0xFFFE};
    if (type & 0x40) return {Icon::Information, 0xFFFD};
    if (type & 0x20) return {Icon::Question, 0xFFFB};
    return {};
}

CZelTaskDialogConfig TaskMessageBoxConfig(const QString& text, const QString& caption, unsigned type) {
    using C = CZelTaskDialogConfig;
    C config;
    config.windowTitle = caption;
    config.content = text;
    config.mainIcon = MessageBoxIconForType(type).icon;
    // The mask removes the icon bits: 0x34 gives the buttons of 4 (Yes, No) and the warning icon
    // of 0x30.
    switch (type & 0xF) {
        case MessageBoxType::kOkCancel: config.commonButtons = C::Ok | C::Cancel; break;
        case MessageBoxType::kYesNoCancel: config.commonButtons = C::Yes | C::No | C::Cancel; break;
        case MessageBoxType::kYesNo: config.commonButtons = C::Yes | C::No; break;
        case MessageBoxType::kRetryCancel: config.commonButtons = C::Retry | C::Cancel; break;
        default: config.commonButtons = C::Ok;
    }
    return config;
}

QString FormatTimeStamp(const std::tm& local) {
    const int hour24 = local.tm_hour;
    // Hours 0 and 12 both read 12, as 12am and 12pm; 13 becomes 1pm.
    const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    const char* half = hour24 < 12 ? "am" : "pm";
    char text[80];
    std::snprintf(text, sizeof(text), "%4d-%2d-%2d %d.%2d%s", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  hour12, local.tm_min, half);
    // Index 10 is the blank after a ten-character date, which holds for four-digit years: "2024-
    // 3- 5  9. 7am" becomes "2024-03-05 09.07am".
    for (int i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ' ' && i != 10) text[i] = '0';
    }
    return QString::fromLatin1(text);
}

QString FormatTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatTimeStamp(local);
}

QString QuickStartDefinitionName(bool cameraBarConnected) {
    return cameraBarConnected ? QStringLiteral("StartupRodelDialog") : QStringLiteral("StartupDialog");
}

QVector<int> QuickStartCommands(int link) {
    switch (link) {
        case 11: return {41901};
        case 12: return {42072};
        case 13: return {41907, 42029};
        case 14: return {36798, 42070};
        case 15: return {42072};
        case 16: return {42017};
        default: return {};
    }
}
