#pragma once

// The program's task dialog: a modal dialog built from a configuration record
// (window title, main instruction, content, main icon, common buttons, custom
// buttons shown as push buttons or as command links with or without their
// glyph, a verification box) that returns the id of the button pressed. Push
// buttons carry CZelButtonTheme, command links CZelTaskButtonTheme. Esc and
// the window's close box answer Cancel (2). Named definitions are read from
// task-dialog XML files of the program's own format. GUI thread only.
//
// Definition format (every element and attribute optional unless noted;
// anything else is refused):
//   <TaskDialogs>
//     <TaskDialog Name="..." (required) Hyperlinks="true|false">
//       <WindowTitle>...</WindowTitle> <MainInstruction>...</MainInstruction>
//       <Content>...</Content> <MainIcon>None|Information|Warning|Error|Shield|Question</MainIcon>
//       <CommonButtons>Ok Yes No Cancel Retry Close</CommonButtons>
//       <Buttons Style="PushButtons|CommandLinks|CommandLinksNoIcon">
//         <Button Id="100">text</Button> ...
//       </Buttons>
//       <DefaultButton>100</DefaultButton>
//       <Verification Checked="true|false">text</Verification>
//       <Footer Icon="None|Information|...">text</Footer>
//       <ExpandedInformation ExpandedText="..." CollapsedText="...">text</ExpandedInformation>
//     </TaskDialog> ...
//   </TaskDialogs>

#include <QDialog>
#include <QString>
#include <QVector>

class QAbstractButton;
class QCheckBox;
class QIODevice;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;

struct CZelTaskDialogConfig {
    // Common buttons: the flag bits of the configuration.
    enum CommonButton { Ok = 0x01, Yes = 0x02, No = 0x04, Cancel = 0x08, Retry = 0x10, Close = 0x20 };
    enum Flag {
        EnableHyperlinks = 0x0001,
        UseCommandLinks = 0x0010,
        UseCommandLinksNoIcon = 0x0020,
        VerificationChecked = 0x0100,
    };
    enum class Icon { None, Information, Warning, Error, Shield, Question };
    struct Button {
        int id = 0;
        QString text;
    };

    QString windowTitle;
    QString mainInstruction;
    QString content;
    QString verificationText;
    // Plain text below the buttons, with its icon.
    QString footer;
    Icon footerIcon = Icon::None;
    // Plain text at the foot of the dialog, hidden until the expand button
    // (captioned collapsedControlText while hidden, expandedControlText while
    // shown; "Details" when not given) shows it.
    QString expandedInformation;
    QString expandedControlText;
    QString collapsedControlText;
    Icon mainIcon = Icon::None;
    int commonButtons = 0;
    int flags = 0;
    QVector<Button> buttons;
    int defaultButton = 0;
};

class CZelTaskDialog : public QDialog {
    Q_OBJECT
public:
    // The ids of the common buttons.
    enum ButtonId { IdOk = 1, IdCancel = 2, IdRetry = 4, IdYes = 6, IdNo = 7, IdClose = 8 };
    // Texts longer than these are refused by the definition reader.
    static constexpr int kMaxContentLength = 4096;
    static constexpr int kMaxTextLength = 512;
    static constexpr int kMaxButtons = 16;

    explicit CZelTaskDialog(const CZelTaskDialogConfig& config, QWidget* parent = nullptr);
    ~CZelTaskDialog() override;

    // Reads the definition `name` from `xml`. False with `error` set when the
    // file cannot be read, breaks the format, or has no such definition.
    static bool ReadDefinition(QIODevice& xml, const QString& name, CZelTaskDialogConfig* config, QString* error);
    // The dialog of definition `name` in the file at `path` (a task-dialog
    // resource, e.g. ":/taskdialogs/158.xml"). A definition that cannot be
    // read gives a plain dialog with an OK button showing the reason, until
    // the caller sets its content; LoadError() tells the reason.
    static CZelTaskDialog* FromDefinition(const QString& path, const QString& name, QWidget* parent = nullptr);

    // Shows the dialog modally; returns the id of the button pressed.
    int DoModal();

    void SetContent(const QString& content);
    QString Content() const;
    bool VerificationChecked() const;
    QString LoadError() const { return mLoadError; }
    const CZelTaskDialogConfig& Config() const { return mConfig; }

    // The push buttons in their order (common ones, and custom ones when
    // command links are not asked for), and the command links.
    const QVector<QAbstractButton*>& CommonButtons() const { return mCommonButtons; }
    const QVector<QAbstractButton*>& CommandLinks() const { return mCommandLinks; }
    // The id a button answers, or 0 for a widget that is none of them.
    int ButtonId(const QAbstractButton* button) const;

    void reject() override;

signals:
    // A link of the content was clicked (definitions with hyperlinks only);
    // the dialog opens nothing itself.
    void HyperlinkClicked(const QString& href);

protected:
    virtual bool CreateCommonButtons();
    virtual bool CreateCommandButtons();

private:
    void Build();
    void AddButton(QAbstractButton* button, int id);
    void ShowContent();

    CZelTaskDialogConfig mConfig;
    QString mLoadError;
    QLabel* mContent = nullptr;
    QCheckBox* mVerification = nullptr;
    QVBoxLayout* mLinkLayout = nullptr;
    QHBoxLayout* mButtonLayout = nullptr;
    QVector<QAbstractButton*> mCommonButtons;
    QVector<QAbstractButton*> mCommandLinks;
    QVector<QPair<const QAbstractButton*, int>> mIds;
};
