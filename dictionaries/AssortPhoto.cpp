/*
 * Shows the photo stored in one dict_assortment row and lets the user replace or clear it. A
 * picture from a file or the camera window goes through storePhoto, which encodes it, updates the
 * row and then calls showPhoto. That reads the row again, so the label and m_photo follow the
 * database and not the picture just chosen. Clearing takes the same path with a null image.
 */
#include "dictionaries/AssortPhoto.h"

#include "core/DbErrorText.h"
#include "core/UiServices.h"
#include "core/UnitOfWork.h"
#include "dictionaries/Photo.h"
#include "dictionaries/VideoForm.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// While these are empty, the handlers open the real file dialog and camera window.
std::function<QString()> TAssortPhotoFrm::ChoosePhotoFile;
std::function<int(QDialog *)> TAssortPhotoFrm::ExecHook;

TAssortPhotoFrm::TAssortPhotoFrm(int assortId, QWidget *parent) : TeForm(parent), m_assortId(assortId)
{
    setObjectName("AssortPhotoFrm");
    setWindowTitle("Фото товара");
    auto *root = new QVBoxLayout(this);
    imgPhoto = new QLabel(this);
    imgPhoto->setObjectName("imgPhoto");
    imgPhoto->setFixedSize(320, 240);
    imgPhoto->setFrameShape(QFrame::Box);
    imgPhoto->setAlignment(Qt::AlignCenter);
    root->addWidget(imgPhoto);
    auto *buttons = new QHBoxLayout;
    root->addLayout(buttons);
    // The pointer is taken by reference, so each call fills the member that the connections below
    // use.
    auto button = [&](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumHeight(40);
        buttons->addWidget(b);
    };
    button(btLoadPhoto, "btLoadPhoto", "Загрузить");
    button(btMakePhoto, "btMakePhoto", "Фото");
    button(btClearPhoto, "btClearPhoto", "Очистить");
    buttons->addStretch(1);
    button(btClose, "btClose", "Закрыть");
    connect(btLoadPhoto, &QPushButton::clicked, this, &TAssortPhotoFrm::btLoadPhotoClick);
    connect(btMakePhoto, &QPushButton::clicked, this, &TAssortPhotoFrm::btMakePhotoClick);
    connect(btClearPhoto, &QPushButton::clicked, this, &TAssortPhotoFrm::btClearPhotoClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    // Has to follow the creation of the controls, because it applies the saved geometry and
    // translates the window.
    Loaded();
    showPhoto();
}

void TAssortPhotoFrm::showPhoto()
{
    // Emptied first, so a missing row or a failed read leaves no earlier photo on display.
    m_photo = QImage();
    imgPhoto->clear();
    try {
        const auto row =
            Db::SelectOne("select photo from dict_assortment where id=" + QString::number(m_assortId));
        // a blob that is not a readable JPEG shows as no photo
        if (row)
            m_photo = StoredPhotoImage(row->value("photo").toByteArray());
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Only the width decides on scaling: 640 by 640 is squeezed to 320 by 240, while 200 by 150 is
    // drawn at its own size, centred.
    if (!m_photo.isNull())
        imgPhoto->setPixmap(QPixmap::fromImage(m_photo.width() > imgPhoto->width()
                                                   ? m_photo.scaled(imgPhoto->size(), Qt::IgnoreAspectRatio)
                                                   : m_photo));
}

void TAssortPhotoFrm::storePhoto(const QImage &img)
{
    // Without a positive id there is no row to update, and the display stays as it is.
    if (m_assortId <= 0)
        return;
    try {
        const QByteArray jpeg = StoredPhotoJpeg(img);
        RunUnitOfWork(
            [&](TUnitOfWork &u) {
                // An empty encoding is written as NULL, which is how a photo is cleared.
                u.Exec("update dict_assortment set photo=:photo where id=" + QString::number(m_assortId),
                       {{"photo", jpeg.isEmpty() ? QVariant() : QVariant(jpeg)}});
            },
            RerunWhenLost());
    } catch (const EAppError &e) {
        ShowAppError(e);
    }
    // Runs after a failed update too, bringing back what the row still holds.
    showPhoto();
}

void TAssortPhotoFrm::btLoadPhotoClick()
{
    const QString file =
        ChoosePhotoFile ? ChoosePhotoFile()
                        : QFileDialog::getOpenFileName(this, QString(), QString(), "JPEG Image File (*.jpg)");
    if (file.isEmpty())
        return;
    const QImage img(file);
    // A null image must stop here, since storePhoto would take it as a request to clear the photo.
    if (img.isNull()) {
        ShowError("Файл не является изображением JPEG: " + file, windowTitle());
        return;
    }
    storePhoto(img);
}

void TAssortPhotoFrm::btMakePhotoClick()
{
    // Declared before the camera window, which holds its address, so that it outlives it.
    QImage shot;
    TVideoForm frm(&shot, this);
    const int r = ExecHook ? ExecHook(&frm) : frm.exec();
    // An accepted window with no picture leaves the stored photo untouched.
    if (r == QDialog::Accepted && !shot.isNull())
        storePhoto(shot);
}

void TAssortPhotoFrm::btClearPhotoClick()
{
    storePhoto(QImage());
}
