/*
 * Builds the window for the ground plane and the volume translation and passes its button presses
 * to the module. The constructor lays out two group boxes in a scroll area, has RetranslateUi fill
 * in the texts, then connects four buttons to four slots. The slots keep no state of their own:
 * the translation slots read the three edit fields at the moment of the press and leave reading
 * the numbers to the module. Only a failed ground plane is reported to the user here.
 */
#include "ui/modules/cQTCoordinateGui.h"

#include "modules/coordinates/cModuleCoordinateSystemTools.h"
#include "ui/modules/ModulePaneHost.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

void cQTCoordinateGui::Register() {
    cModuleCoordinateSystemTools::PaneFactory::Set([](cModuleCoordinateSystemTools& module, void* parent) {
        // No refresh function is passed, since the window changes only through user action or a
        // language change.
        auto* pane = new CModulePaneHost(new cQTCoordinateGui(module), QStringLiteral("cCoordinateSystemToolsDialog"),
                                         static_cast<QWidget*>(parent));
        return std::unique_ptr<cModulePaneView>(std::make_unique<CModulePaneView>(pane));
    });
}

cQTCoordinateGui::cQTCoordinateGui(cModuleCoordinateSystemTools& module, QWidget* parent)
    : QMainWindow(parent), mModule(module) {
    setObjectName(QStringLiteral("cQTCoordinateGui"));
    resize(270, 565);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* outer = new QHBoxLayout(central);
    outer->setObjectName(QStringLiteral("horizontalLayout_6"));
    outer->setSpacing(4);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFrameShadow(QFrame::Plain);
    scroll->setLineWidth(0);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The contents follow the width of the viewport, which matters because the horizontal scroll
    // bar is switched off. The geometry set on the contents below is therefore just a starting
    // size.
    scroll->setWidgetResizable(true);
    // Made without a parent; scroll->setWidget further down takes ownership.
    auto* contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 269, 564);
    auto* contentsLayout = new QHBoxLayout(contents);
    contentsLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    contentsLayout->setSpacing(5);
    contentsLayout->setContentsMargins(5, 5, 5, 5);
    // This layout has no parent until contentsLayout->addLayout near the end. The group boxes
    // added to it in between already have contents as their parent.
    auto* column = new QVBoxLayout();
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(6);

    auto* ground = new QGroupBox(contents);
    mGroundBox = ground;
    ground->setObjectName(QStringLiteral("groupBox_2"));
    // The fixed vertical policy holds this box at its preferred height, so spare height goes
    // elsewhere in the column.
    ground->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ground->setStyleSheet(QStringLiteral("color: rgb(234, 234, 234);"));
    auto* groundRow = new QHBoxLayout(ground);
    groundRow->setObjectName(QStringLiteral("horizontalLayout_5"));
    groundRow->setSpacing(6);
    groundRow->setContentsMargins(11, 11, 11, 11);
    // The group boxes set a light text colour in their style sheets, and child widgets inherit it.
    // Each button sets black for itself, or its caption would take the light colour.
    auto button = [](QWidget* parent, const char* name) {
        auto* b = new QPushButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(0, 0);
        b->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
        return b;
    };
    mSetGround = button(ground, "SetGroundPlaneButton");
    mSetGround->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mResetGround = button(ground, "ResetGroundPlaneButton");
    groundRow->addWidget(mSetGround);
    groundRow->addWidget(mResetGround);
    column->addWidget(ground);

    auto* translation = new QGroupBox(contents);
    mTranslationBox = translation;
    translation->setObjectName(QStringLiteral("groupBox"));
    translation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    translation->setStyleSheet(QStringLiteral("color: rgb(234, 234, 234);"));
    auto* rows = new QVBoxLayout(translation);
    rows->setObjectName(QStringLiteral("verticalLayout_3"));
    rows->setSpacing(6);
    rows->setContentsMargins(11, 11, 11, 11);
    // Adds one row with a caption and an edit field, and stores both widgets in the members passed
    // by reference. The caption's minimum width of 75 makes the three edit fields start at the
    // same place as long as no caption needs more.
    auto fieldRow = [&](const char* layoutName, const char* labelName, QLabel*& label, const char* editName,
                        QLineEdit*& edit, const char* style) {
        auto* row = new QHBoxLayout();
        row->setObjectName(QString::fromLatin1(layoutName));
        row->setSpacing(6);
        label = new QLabel(translation);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setMinimumWidth(75);
        edit = new QLineEdit(translation);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setStyleSheet(QString::fromLatin1(style));
        row->addWidget(label);
        row->addWidget(edit);
        rows->addLayout(row);
    };
    fieldRow("horizontalLayout_8", "XLabel", mXLabel, "XAxisTranslate", mX, "background-color: rgb(64, 64,64);");
    fieldRow("horizontalLayout_7", "label_4", mYLabel, "YAxisTranslate", mY, "background-color: rgb(64, 64, 64);");
    fieldRow("horizontalLayout_4", "label", mZLabel, "ZAxisTranslate", mZ, "background-color: rgb(64,64,64);");
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    mUndo = button(translation, "UndoTranslateButton");
    mApply = button(translation, "ApplyTranslationButton");
    buttons->addWidget(mUndo);
    buttons->addWidget(mApply);
    rows->addLayout(buttons);
    column->addWidget(translation);
    // The expanding spacer takes the leftover height, which keeps both boxes at the top of a tall
    // window.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    contentsLayout->addLayout(column);
    scroll->setWidget(contents);
    outer->addWidget(scroll);
    setCentralWidget(central);
    // The captions are light: the window keeps the dark ground they were made for.
    setStyleSheet(QStringLiteral("QMainWindow, QScrollArea, #scrollAreaWidgetContents { background-color: rgb(45, 45, 45); }"));
    // Must follow the creation of every widget, because RetranslateUi uses the label, button and
    // box pointers without checking them.
    RetranslateUi();

    connect(mSetGround, &QPushButton::clicked, this, &cQTCoordinateGui::pressedSetGroundPlaneButton);
    connect(mResetGround, &QPushButton::clicked, this, &cQTCoordinateGui::pressedResetGroundPlaneButton);
    connect(mApply, &QPushButton::clicked, this, &cQTCoordinateGui::pressedTranslationButton);
    connect(mUndo, &QPushButton::clicked, this, &cQTCoordinateGui::pressedUndoButton);
}

// Sets every visible caption, both at construction and after a language change. The edit fields
// are left alone, so typed numbers survive a change of language.
void cQTCoordinateGui::RetranslateUi() {
    setWindowTitle(tr("cQTCoordinateGui"));
    // The two box members are declared as QWidget*, so setTitle needs the cast. It is valid
    // because the constructor stores a QGroupBox in each.
    static_cast<QGroupBox*>(mGroundBox)->setTitle(tr("Ground Plane"));
    mSetGround->setText(tr("Set Ground Plane"));
    mResetGround->setText(tr("Reset Ground Plane"));
    static_cast<QGroupBox*>(mTranslationBox)->setTitle(tr("Capture Volume Translation"));
    mXLabel->setText(tr("X (mm)"));
    mYLabel->setText(tr("Y (mm)"));
    mZLabel->setText(tr("Z (mm)"));
    mUndo->setText(tr("Undo"));
    mApply->setText(tr("Apply Translation"));
}

void cQTCoordinateGui::changeEvent(QEvent* event) {
    // Qt sends this event when the installed translators change. The base class still gets every
    // event afterwards.
    if (event->type() == QEvent::LanguageChange) RetranslateUi();
    QMainWindow::changeEvent(event);
}

// A true result from the module means the plane was set, and the slot ends without a message.
// Otherwise a modal box blocks the slot until the user closes it.
void cQTCoordinateGui::pressedSetGroundPlaneButton() {
    if (mModule.SetGroundPlane()) return;
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("GroundPlaneFailure"));
    box.setStyleSheet(QStringLiteral("background-color: rgb(32, 32, 32); color: rgb(234, 234, 234);"));
    box.setText(tr("Unable to set ground plane."));
    box.setInformativeText(tr("Please make sure you have 3 markers in view, or the 3 ground plane markers selected."));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void cQTCoordinateGui::pressedResetGroundPlaneButton() { mModule.ResetGroundPlane(); }

// Passes the fields as typed, in UTF-8, without checking them. An empty field arrives as an empty
// string.
void cQTCoordinateGui::pressedTranslationButton() {
    mModule.ApplyTranslation(mX->text().toStdString(), mY->text().toStdString(), mZ->text().toStdString(), false);
}

// Differs from the apply slot only in the last argument. The fields are read again at the press,
// so the module gets the values now on screen, not those of an earlier apply.
void cQTCoordinateGui::pressedUndoButton() {
    mModule.ApplyTranslation(mX->text().toStdString(), mY->text().toStdString(), mZ->text().toStdString(), true);
}
