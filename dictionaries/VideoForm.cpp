/*
 * Shows the live picture of a capture device and hands one still of it to the caller. Each frame
 * from the video sink is stored in the source and then signalled to the preview label; a snapshot
 * copies the stored frame into the form, and the copy button writes that snapshot to the caller's
 * image and accepts the dialog. The device menu, the saved name and start() all work with
 * positions in the source's device list. The device starts when the window is shown, and done()
 * stores its name in config.ini and stops it.
 */
#include "dictionaries/VideoForm.h"

#include "core/IniFile.h"
#include "core/ProgramFolder.h"

#include <QBoxLayout>
#include <QCamera>
#include <QCameraDevice>
#include <QCloseEvent>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

std::function<std::unique_ptr<IVideoSource>()> VideoSourceFactory;

namespace
{
// True for the packed 32-bit RGB layouts, with or without alpha. YUV and compressed formats such
// as JPEG end in the default branch.
bool isUncompressedRgb(QVideoFrameFormat::PixelFormat f)
{
    switch (f) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        return true;
    default:
        return false;
    }
}

class SystemVideoSource : public IVideoSource
{
public:
    SystemVideoSource()
    {
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
            // The frame is stored before the signal goes out, so a slot that calls currentFrame()
            // gets the same picture it was passed.
            m_frame = f.toImage();
            emit frameChanged(m_frame);
        });
    }
    QStringList devices() const override
    {
        QStringList out;
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            out << d.description();
        return out;
    }
    bool start(int index) override
    {
        // The former device is stopped before the index is checked, so a failed start leaves no
        // device running.
        stop();
        const QList<QCameraDevice> all = QMediaDevices::videoInputs();
        if (index < 0 || index >= all.size())
            return false;
        m_camera = std::make_unique<QCamera>(all[index]);
        const QList<QCameraFormat> formats = all[index].videoFormats();
        if (!formats.isEmpty()) {
            // The first format is the fallback and the first RGB one replaces it: from YUYV,
            // BGRA8888, ARGB8888 the loop picks BGRA8888. With an empty list the camera keeps its
            // own default.
            QCameraFormat chosen = formats.first();
            for (const QCameraFormat &f : formats)
                if (isUncompressedRgb(f.pixelFormat())) {
                    chosen = f;
                    break;
                }
            m_camera->setCameraFormat(chosen);
        }
        m_session.setCamera(m_camera.get());
        m_camera->start();
        // A camera can become active after start() has returned, so one that is still inactive
        // counts as started as long as it reports no error.
        return m_camera->isActive() || m_camera->error() == QCamera::NoError;
    }
    void stop() override
    {
        if (m_camera) {
            m_camera->stop();
            // The session lets go of the camera before the object is deleted. A second stop()
            // finds no camera and does nothing.
            m_session.setCamera(nullptr);
            m_camera.reset();
        }
    }
    QImage currentFrame() const override { return m_frame; }

private:
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QImage m_frame;
};

QString configIni()
{
    return ProgramFile(QStringLiteral("config.ini"));
}
} // namespace

std::unique_ptr<IVideoSource> CreateSystemVideoSource()
{
    return std::make_unique<SystemVideoSource>();
}

// The target is kept as a plain pointer and written only in btCopyClick(), so the caller's image
// must live until the dialog ends. Null is accepted and then nothing is copied.
TVideoForm::TVideoForm(QImage *target, QWidget *parent) : TeForm(parent), m_target(target)
{
    setObjectName("VideoForm");
    setWindowTitle("Снимок с веб-камеры");
    resize(720, 400);
    m_source = VideoSourceFactory ? VideoSourceFactory() : CreateSystemVideoSource();

    auto *root = new QVBoxLayout(this);
    auto *bar = new QMenuBar(this);
    mnDevices = bar->addMenu("Устройства видео-входа");
    mnDevices->setObjectName("mnDevices");
    root->setMenuBar(bar);
    auto *pictures = new QHBoxLayout;
    imgPreview = new QLabel(this);
    imgPreview->setObjectName("imgPreview");
    imgPreview->setFixedSize(320, 240);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setStyleSheet("background: black; color: white;");
    // A child of the preview that covers it fully: hiding it uncovers the live picture, showing it
    // puts a message over the picture.
    lbChooseDevice = new QLabel("Выберите устройство\nвидео-входа", imgPreview);
    lbChooseDevice->setObjectName("lbChooseDevice");
    lbChooseDevice->setAlignment(Qt::AlignCenter);
    lbChooseDevice->setGeometry(0, 0, 320, 240);
    imgSnapShot = new QLabel(this);
    imgSnapShot->setObjectName("imgSnapShot");
    imgSnapShot->setFixedSize(320, 240);
    imgSnapShot->setFrameShape(QFrame::Box);
    pictures->addWidget(imgPreview);
    pictures->addWidget(imgSnapShot);
    root->addLayout(pictures);
    auto *buttons = new QHBoxLayout;
    btSnapShot = new QPushButton(" снимок", this);
    btSnapShot->setObjectName("SnapShot");
    btCopy = new QPushButton("в карточку", this);
    btCopy->setObjectName("btCopy");
    btClose = new QPushButton("Закрыть", this);
    btClose->setObjectName("btClose");
    for (QPushButton *b : {btSnapShot, btCopy, btClose}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    connect(btSnapShot, &QPushButton::clicked, this, &TVideoForm::SnapShot);
    connect(btCopy, &QPushButton::clicked, this, &TVideoForm::btCopyClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_source.get(), &IVideoSource::frameChanged, this, [this](const QImage &f) {
        // The picture is stretched to the label without keeping its proportions: 640x480 halves
        // evenly to 320x240, while 1280x720 is squeezed sideways into the same size.
        imgPreview->setPixmap(QPixmap::fromImage(f.scaled(imgPreview->size(), Qt::IgnoreAspectRatio)));
    });

    // the device used last becomes the current one
    const QString saved = TIniFile(configIni()).readString("defaults", "VideoCaptureDevice", QString());
    const QStringList devices = m_source->devices();
    for (int i = 0; i < devices.size(); ++i) {
        QAction *a = mnDevices->addAction(devices[i]);
        connect(a, &QAction::triggered, this, [this, i] { chooseDevice(i); });
        // Ampersands are dropped because a menu takes them as shortcut marks, and the name is
        // saved without them too: "A&B" is stored as "AB" and still matches. Of several devices
        // with one name the first wins.
        if (QString(devices[i]).remove(QLatin1Char('&')) == saved && m_current < 0)
            m_current = i;
    }
    setResult(QDialog::Rejected);
    Loaded();
}

TVideoForm::~TVideoForm()
{
    // Covers a form destroyed without having gone through done().
    if (m_source)
        m_source->stop();
}

QString TVideoForm::currentDeviceName() const
{
    const QStringList devices = m_source->devices();
    // The list is read anew, so an index beyond its present end gives an empty name.
    return m_current >= 0 && m_current < devices.size() ? QString(devices[m_current]).remove(QLatin1Char('&'))
                                                        : QString();
}

void TVideoForm::chooseDevice(int index)
{
    // Recorded even if the start fails, so done() saves the device chosen last, not the one that
    // last worked.
    m_current = index;
    lbChooseDevice->hide();
    m_started = m_source->start(index);
    if (!m_started) {
        lbChooseDevice->setText("Устройство видео-входа не запускается.\nВыберите другое.");
        lbChooseDevice->show();
    }
}

void TVideoForm::showEvent(QShowEvent *e)
{
    TeForm::showEvent(e);
    if (m_source->devices().isEmpty()) {
        lbChooseDevice->setText("Камера не найдена.\nПодключите устройство видео-входа.");
        lbChooseDevice->show();
    } else if (m_current >= 0 && !m_started) {
        // m_started keeps a second show from restarting a running device; done() clears it, so a
        // window opened again starts its device again.
        chooseDevice(m_current);
    } else if (m_current < 0) {
        lbChooseDevice->show();
    }
}

void TVideoForm::SnapShot()
{
    const QImage frame = m_source->currentFrame();
    // Before the first frame there is nothing to take, and an earlier snapshot stays as it was.
    if (frame.isNull())
        return;
    // The snapshot keeps the full frame size; only the label gets a scaled copy.
    m_snapshot = frame;
    imgSnapShot->setPixmap(QPixmap::fromImage(frame.scaled(imgSnapShot->size(), Qt::IgnoreAspectRatio)));
}

void TVideoForm::btCopyClick()
{
    // Without a snapshot the window stays open and the target is untouched.
    if (m_snapshot.isNull())
        return;
    if (m_target)
        *m_target = m_snapshot;
    accept();
}

void TVideoForm::done(int r)
{
    const QString name = currentDeviceName();
    // Both accept() and reject() come through here. With no device chosen the name is empty and
    // the one saved earlier stays in the file.
    if (!name.isEmpty()) {
        TIniFile ini(configIni());
        ini.writeString("defaults", "VideoCaptureDevice", name);
        ini.save();
    }
    m_source->stop();
    m_started = false;
    TeForm::done(r);
}
