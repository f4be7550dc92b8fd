// The main window: the text area, the password field and the menus, with
// every command run through the editor's routines.
#pragma once

#include "editor/state.h"
#include "editor/windowops.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QUrl;
class TForm2;

namespace windows {
class LongWork;
}

namespace textview {
class TextView;
}

class TForm1 : public QMainWindow, public editor::WindowOperations {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Opens a file named on the command line as File > Open opens the one
    // chosen in its dialog, an error ending in the error box.
    void OpenNamedFile(const std::string& name);

    // The window shown after Quit.
    void SetContactWindow(TForm2* contact) { contact_ = contact; }
    const editor::EditorState& State() const { return state_; }
    // The save question, when the text is modified, before the program ends:
    // true when it may end (nothing to save, saved, or the answer No).
    bool AskBeforeTheEnd();

    textview::TextView* Memo1;
    QLabel* Label1;
    QLineEdit* Edit2;
    QLabel* Label2;

    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* New1;
    QAction* Open1;
    QAction* Save1;
    QAction* Saveas1;
    QAction* N1;
    QAction* Quit1;
    QMenu* Edit1;
    QAction* Cut1;
    QAction* Copy1;
    QAction* Paste1;
    QAction* N2;
    QAction* CopyAll1;
    QMenu* Action1;
    QAction* Encrypt1;
    QAction* Decrypting1;

    // The text: the whole of it where it is stored, a copy of it, and the
    // whole text replaced (taken up to its first byte 0; `Replace` as one
    // step Undo takes back, `Set` with a fresh history).
    textmodel::Pieces MemoPieces() const { return document_.Pieces(); }
    std::string MemoText() const { return document_.Bytes(); }
    void SetMemoText(std::string_view text) { document_.SetText(text, false); }
    void ReplaceMemoText(std::string_view text) { document_.SetText(text, true); }

    // editor::WindowOperations
    textmodel::Document& Memo() override { return document_; }
    void CutMemo() override;
    void CopyMemo() override;
    void PasteMemo() override;
    void SelectAllMemo() override;
    std::string PasswordText() const override;
    void SetPasswordText(std::string_view text) override;
    std::optional<std::string> RunOpenDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override;
    std::optional<std::string> RunSaveDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override;
    editor::Answer Confirm(std::string_view message, editor::Buttons buttons) override;
    void ShowError(std::string_view message) override;
    void ShowContactWindow() override;
    void BeginWork(editor::WorkKind kind) override;
    bool Progress(double done) override;
    void EndWork() override;

signals:
    // The main window was closed by its title-bar button: the program ends.
    void ProgramEnds();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    bool ClipboardReady();
    // A command as the menus run it: under the wait cursor, a failure shown in
    // the error box.
    void RunCommand(const std::function<void()>& command);
    // A drop of URLs on the text: one file of this computer is opened as
    // File > Open opens it; anything else is refused with a word at `at`.
    bool FileDropped(const QList<QUrl>& urls, QPoint at);
    // Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+Shift+S, Ctrl+Q and F10.
    void AddKeys();
    // What Alt pressed and released alone does: the menu bar takes the keys.
    void MenuBarByKeys();
    QAction* AddItem(QMenu* menu, const QString& caption,
                     void (*handler)(editor::EditorState&, editor::WindowOperations&));
    std::optional<std::string> RunFileDialog(bool save, std::string_view fileName,
                                             std::string_view filter, int filterIndex);
    // Where a dialog without a proposed name starts: the current file's
    // folder, else that of the last file chosen in this run, else home.
    QString StartFolder() const;

    // The text Memo1 shows; Memo1 goes before it (~TForm1).
    textmodel::Document document_;
    editor::EditorState state_;
    TForm2* contact_ = nullptr;
    QString lastFolder_;
    std::unique_ptr<windows::LongWork> work_;
};
