#pragma once

#include <QDialog>
#include <QListWidget>
#include <QToolButton>

#include <functional>

// A small modal dialog with a check list that edits a set of flags stored as an integer bit mask:
// line i stands for bit i of the value's low 32 bits. Lines past the 32nd have no bit: the value
// neither sets nor reads them (two lines never share a bit). Callers that need more lines (the grid's
// column set-up) read and set the lines themselves through LineChecked/SetLineChecked.
class TeStateEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TeStateEdit(QWidget *parent = nullptr);

    static constexpr int FlagBits = 32; // lines that the value can hold

    void SetValue(qint64 value); // checks the lines whose bit is set; others stay as they are
    qint64 GetValue() const;     // the mask of the checked lines, high 32 bits 0
    bool IsChoice() const { return m_isChoice; }
    QListWidget *AttrList() const { return m_list; }

    bool LineChecked(int line) const;
    void SetLineChecked(int line, bool on);

    void Choose();    // BtOk, Enter
    void Cancel();    // BtCanc, Esc
    void ToggleAll(); // btOnOff

    // Shows the dialog modally; tests replace the hook to answer without a user.
    static bool Exec(TeStateEdit *dlg);
    static std::function<void(TeStateEdit *)> ExecHook;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void fitToLines();

    QListWidget *m_list;
    QToolButton *m_btOnOff, *m_btOk, *m_btCanc;
    bool m_isChoice = false;
};
