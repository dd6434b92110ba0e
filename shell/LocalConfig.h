#pragma once

#include "core/eFibQuery.h"
#include "core/eForms.h"

#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TeDBGrid;
class TeProgramSettings;

// The settings of this workstation ("Настройка параметров"): in the printing mode the grid of which
// printer prints which document; in the settings mode a tree of pages with the values of the settings
// store and of the database-wide cfg_parameters. Nothing is written before "сохранить", except the printers
// grid's rows, the data deletion and the generator reset, which act at once.
class TLocalConfigFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TLocalConfigFrm(QWidget *parent = nullptr);
    ~TLocalConfigFrm() override;

    // What the form uses outside itself; the program's own by default, replaced by tests.
    TeProgramSettings *store;                  // the settings store written by the save
    std::function<QStringList()> printerNames; // the installed printers (CUPS)
    std::function<void()> reloadSettings;      // LoadSettings after a save
    QString skinFolder;                        // the style sheets (*.qss) to choose from

    // Mode buttons and the two mode panels.
    QToolButton *btPrint, *btConfig, *btSave, *btClose;
    QFrame *plPrint, *plSettings;
    // Printing mode.
    TeDBGrid *Cfg_Printing_gr;
    TeFibDataSet qrCfgPrinters;
    QToolButton *btInsert, *btEdit, *btDel;
    // Settings mode.
    QTreeWidget *trParamGroups;
    QStackedWidget *pageStack;
    QMap<QString, QWidget *> pagePanels; // by object name ("plMain", ...)
    QComboBox *ComboBox1;                // skins
    QLineEdit *edDeleteDate;
    QCheckBox *cbDeleteDicts;
    QToolButton *btDeleteData, *btSetGenerators;

    QLineEdit *ed(const QString &name) const;
    QCheckBox *cb(const QString &name) const;
    QComboBox *cmb(const QString &name) const;
    // The key of a pick list or lookup: its line number or the row id; 0 for none.
    int keyOf(const QString &name) const;
    void setKey(const QString &name, int key);
    // A lookup whose setting may hold more than one key ("1;2") or a name in place of a key (a script
    // file): a value that is no single known key is offered as a line of its own, so that saving the
    // form unchanged writes it back as it was.
    void setKeyText(const QString &name, const QString &value);
    QString keyTextOf(const QString &name) const;

    void FormShow();
    void Fill();
    // Writes every value; false (the error shown, the form left open) when a step fails.
    bool Save();
    void btSaveClick();
    void btPrintClick();
    void btConfigClick();
    void showNode(QTreeWidgetItem *node);
    void ComboBox1Change(int index);
    void applySkin(int index);
    void chooseSkinFolder();
    void edCommutatorTypeChange(const QString &text);
    void btDeleteDataClick();
    void btSetGeneratorsClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void buildPages();
    void buildGrid();
    void fillSkins();
    QFrame *page(const QString &name);
    QLineEdit *addEdit(QFrame *page, const QString &name, const QString &label, bool masked = false);
    QCheckBox *addCheck(QFrame *page, const QString &name, const QString &label);
    QComboBox *addPick(QFrame *page, const QString &name, const QString &label, const QStringList &lines);
    QComboBox *addList(QFrame *page, const QString &name, const QString &label, const QStringList &lines);
    QComboBox *addLookup(QFrame *page, const QString &name, const QString &label, const QString &sql);
    void fillLookup(QComboBox *box);
    void setMode(bool settings);

    bool m_loading = false;
    bool m_skinChosen = false; // the skin list was changed since the form opened
    int m_skinIndex = 0;       // the line of the skin shown
    QMap<QString, QLineEdit *> m_edits;
    QMap<QString, QCheckBox *> m_checks;
    QMap<QString, QComboBox *> m_combos;
};

extern QPointer<TLocalConfigFrm> LocalConfigFrm;

// Opens the workstation settings form modally (creating it when none is open).
void ShowLocalConfig();
