#pragma once

#include "uikit/ePanel.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QToolButton>

#include <functional>

class QMenu;

enum TBtnPanelOrientation { poHorizontal, poVertical };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// One touch button of a button panel.
class TeSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TeSpeedButton(QWidget *parent = nullptr);
    bool AllowAllUp = false;
    // The font the caption is drawn in: the button's own, made smaller until the wrapped caption fits the
    // button (a long name is never cut).
    QFont captionFont() const;
    // Where the caption goes (inside the frame, beside the glyph).
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// A paged strip of large touch buttons with two page arrows. The owner sets how many buttons
// there are and what they show; the panel lays them out in `Columns` lines, pages through them,
// highlights the one last clicked and reports clicks. It knows nothing of data.
class TeButtonPanel : public QFrame
{
    Q_OBJECT
public:
    using TBtnClick = std::function<void(QObject *sender, int button)>;

    explicit TeButtonPanel(QWidget *parent = nullptr);
    ~TeButtonPanel() override;

    // Finishes set-up: places the arrows, reads the panel's font. Until then button counts are
    // ignored. Called once by the owning window after setting the properties.
    virtual void Loaded();
    bool IsLoaded() const { return m_loaded; }

    TBtnClick OnClick;
    TBtnClick OnDblClick; // kept for windows that set it; the panel never raises it

    int ButtonWidth() const { return m_buttonWidth; }
    void SetButtonWidth(int w);
    int ButtonHeight() const { return m_buttonHeight; }
    void SetButtonHeight(int h);
    TBtnPanelOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TBtnPanelOrientation o);
    bool FlatButtons() const { return m_flat; }
    void SetFlatButtons(bool f); // the arrows at once, buttons made afterwards
    const QStringList &Captions() const { return m_captions; }
    void SetCaptions(const QStringList &c) { m_captions = c; }
    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout l) { m_layout = l; }
    int CtrlButtonsSize() const { return m_ctrlSize; }
    virtual void SetCtrlButtonsSize(int s);
    int ButtonCount() const { return m_itemsCount; }
    int GetButtonCount() const { return m_itemsCount; }
    void SetButtonCount(int n);
    int Columns() const { return m_columns; }
    void SetColumns(int c);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool a) { m_allowAllUp = a; }
    QList<QIcon> CtrlImageList;
    int PrevImgIndex = -1;
    int NextImgIndex = -1;
    int VisibleCount() const { return m_visibleCount; }
    void SetVisibleCount(int v); // only while FixedBtnCount is set
    bool FixedBtnCount() const { return m_fixedBtnCount; }
    void SetFixedBtnCount(bool f);

    int FirstVisible() const { return m_firstVisible; }
    void SetFirstVisible(int f);
    QList<QIcon> ImageList; // image i becomes the glyph of button i when it is made
    int CurrentItem() const { return m_currentItem; }
    int Margin() const { return m_margin; }
    bool Resizeble = true;

    QToolButton *GetButton(int index) const;
    QToolButton *PrevArrow() const { return m_buttonLeft; }
    QToolButton *NextArrow() const { return m_buttonRight; }
    QToolButton *SelectedButton() const { return m_selectButton; }

    void RecreateButtons();
    void SetCurrent(int i); // 1-based
    void BeginUpdate();
    void EndUpdate();
    // Keyboard handling the owning window forwards (Up, Down, Ctrl+Shift+F); never consumes the key.
    void PlKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);
    virtual void Build(const QString &parentId);
    void ApplyButtonsFont();
    // Lays the panel out (also run on every size change).
    virtual void Resize();

protected:
    virtual void CtrlButtonClick(QToolButton *arrow);
    virtual void OnBClick(QToolButton *button);
    void SetMargin(int m) { m_margin = m; }
    void ShowFontMenuItem(int item);
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void SetButtonDown(QToolButton *b, bool down, const char *section);

    QList<TeSpeedButton *> m_buttons;
    QToolButton *m_buttonLeft = nullptr;
    QToolButton *m_buttonRight = nullptr;
    QToolButton *m_selectButton = nullptr;
    int m_currentItem = 0;
    int m_lockUpdate = 0;
    int m_firstVisible = 0;

private:
    bool IsDbAdministrator() const;
    void FontMenuClick(const QString &itemName);

    QMenu *m_popup = nullptr;
    bool m_loaded = false;
    int m_buttonWidth = 28;
    int m_buttonHeight = 28;
    TBtnPanelOrientation m_orientation = poHorizontal;
    bool m_flat = false;
    QStringList m_captions;
    TButtonLayout m_layout = blGlyphLeft;
    int m_ctrlSize = 28;
    int m_itemsCount = 0;
    int m_columns = 1;
    bool m_allowAllUp = false;
    int m_visibleCount = 0;
    bool m_fixedBtnCount = false;
    int m_margin = 0;
};
