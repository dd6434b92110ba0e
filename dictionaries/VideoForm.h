#pragma once

#include "core/eForms.h"

#include <QImage>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPushButton;

// Where the camera window's pictures come from: the capture devices of the system and the live frames of
// the one started.
class IVideoSource : public QObject
{
    Q_OBJECT
public:
    ~IVideoSource() override = default;
    virtual QStringList devices() const = 0;
    // Starts a device by its index; false when it cannot be started.
    virtual bool start(int index) = 0;
    virtual void stop() = 0;
    // The last frame the started device delivered (null before the first).
    virtual QImage currentFrame() const = 0;
signals:
    void frameChanged(const QImage &frame);
};

// The system's cameras through Qt Multimedia. A device is started in an uncompressed RGB format when it
// offers one, else in its first format.
std::unique_ptr<IVideoSource> CreateSystemVideoSource();
// The source new camera windows use (tests install a fake; null: the system's).
extern std::function<std::unique_ptr<IVideoSource>()> VideoSourceFactory;

// The camera window: the live picture of a capture device; one snapshot goes to the caller's picture.
class TVideoForm : public TeForm
{
    Q_OBJECT
public:
    // target: the picture the snapshot is copied into on "в карточку".
    explicit TVideoForm(QImage *target, QWidget *parent = nullptr);
    ~TVideoForm() override;

    QMenu *mnDevices;        // "Устройства видео-входа"
    QLabel *lbChooseDevice;  // shown while no device runs
    QLabel *imgPreview;      // the live picture
    QLabel *imgSnapShot;     // the last snapshot
    QPushButton *btSnapShot; // " снимок"
    QPushButton *btCopy;     // "в карточку"
    QPushButton *btClose;

    int currentDevice() const { return m_current; }
    QString currentDeviceName() const;
    void chooseDevice(int index);
    void SnapShot();
    void btCopyClick();
    IVideoSource *source() const { return m_source.get(); }

protected:
    void showEvent(QShowEvent *e) override;

public:
    // Closing remembers the device in use and stops it.
    void done(int r) override;

private:
    std::unique_ptr<IVideoSource> m_source;
    QImage *m_target;
    QImage m_snapshot;
    int m_current = -1;
    bool m_started = false;
};
