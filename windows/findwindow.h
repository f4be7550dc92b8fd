// Find and Replace: a small window of its own beside the main window, whose
// layout stays as it is. Ctrl+F opens it, Ctrl+H with Replace too, as the
// text area's context menu does; F3 and Shift+F3 find again from the main
// window. It searches the text's own bytes where they are stored, and says
// in a line of its own when it went round the text's end or found nothing.
#pragma once

#include "windows/progresswindow.h"

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TForm1;

namespace windows {

class FindWindow : public QDialog {
    Q_OBJECT
public:
    // Made with the main window, whose keys and text area's menu it takes.
    explicit FindWindow(TForm1& form);

    // Shows the window, with Replace or without, its field holding the
    // selection when that is a short part of a line.
    void Open(bool replace);
    // The next match (the one before, `backwards`), selected in the text.
    void FindNext(bool backwards);
    // The selection when it is a match, replaced; then the next match found.
    void Replace();
    // Every match, as one edit that one Undo takes back.
    void ReplaceAll();

    QLineEdit* FindField;
    QLineEdit* ReplaceField;
    QCheckBox* MatchCase;
    QRadioButton* Up;
    QRadioButton* Down;
    QPushButton* FindButton;
    QPushButton* ReplaceButton;
    QPushButton* ReplaceAllButton;
    // What the last search came to, when there is something to say.
    QLabel* Status;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    // The field's characters as the text's bytes: a line end is a line
    // break; nothing when one is outside the code page.
    std::optional<std::string> NeedleBytes() const;
    // Runs `work` as a command: long work shows its progress and may be
    // cancelled; running short of memory ends in the error box. False when
    // it did not finish.
    template <class Work> bool Run(const QString& what, Work&& work);
    // Between slices of the work: throws WorkCancelled once the user asked.
    void Report(double done);
    void Say(const QString& line);
    // Moved, when it hides the selected match, below it or above it.
    void KeepOffTheMatch();
    QString Quoted() const;

    TForm1& form_;
    QLabel* replaceLabel_;
    LongWork work_;
};

} // namespace windows
