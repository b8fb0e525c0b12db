/*
 * Offers three frame rates as radio buttons and keeps the choice as a divisor at file scope. The
 * constructor checks the button that matches the stored divisor, and confirming stores the divisor
 * of the checked button, so a cancelled dialog changes nothing.
 */
#include "ui/dialogs/CExportVideoDialog.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
int gFrameRateDivisor = 1;
constexpr int kDivisors[] = {1, 2, 4};
}  // namespace

CExportVideoDialog::CExportVideoDialog(const QString& fileName, const QString& filter,
                                       QWidget* parent)
    : CExportDialogBase(QStringLiteral("Export Video"), fileName, filter, parent, nullptr) {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("exportVideoPanel"));
    auto* layout = new QVBoxLayout(panel);
    auto* group = new QButtonGroup(panel);
    const char* const captions[] = {"Full Frame Rate", "1/2 Frame Rate", "1/4 Frame Rate"};
    for (int i = 0; i < 3; ++i) {
        mRates[i] = new QRadioButton(QString::fromLatin1(captions[i]), panel);
        // The ids run on from kFullRate in the order of kDivisors, which lets RateButton turn an
        // id back into an index: 1266 - 1264 = 2, the quarter rate.
        group->addButton(mRates[i], kFullRate + i);
        layout->addWidget(mRates[i]);
        // A stored divisor other than 1, 2 or 4 leaves all three buttons unchecked.
        mRates[i]->setChecked(kDivisors[i] == gFrameRateDivisor);
    }
    AddOptionPanel(panel);
}

CExportVideoDialog::~CExportVideoDialog() = default;

int CExportVideoDialog::FrameRateDivisor() {
    return gFrameRateDivisor;
}
void CExportVideoDialog::SetFrameRateDivisor(int divisor) {
    gFrameRateDivisor = divisor;
}

QRadioButton* CExportVideoDialog::RateButton(int id) const {
    return id >= kFullRate && id <= kQuarterRate ? mRates[id - kFullRate] : nullptr;
}

bool CExportVideoDialog::OnFileNameOK() {
    // Full rate is the result when no button is checked.
    gFrameRateDivisor = 1;
    for (int i = 0; i < 3; ++i)
        if (mRates[i]->isChecked()) gFrameRateDivisor = kDivisors[i];
    return true;
}
