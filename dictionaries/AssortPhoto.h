#pragma once

#include "core/eForms.h"

#include <QImage>

#include <functional>

class QLabel;
class QPushButton;

// "Фото товара": shows and changes the stored photo of one item (a 320 by 240 JPEG), from a file or the
// camera.
class TAssortPhotoFrm : public TeForm
{
    Q_OBJECT
public:
    explicit TAssortPhotoFrm(int assortId, QWidget *parent = nullptr);

    QLabel *imgPhoto;
    QPushButton *btLoadPhoto, *btMakePhoto, *btClearPhoto, *btClose;

    int assortId() const { return m_assortId; }
    QImage photo() const { return m_photo; }
    void btLoadPhotoClick();
    void btMakePhotoClick();
    void btClearPhotoClick();
    // Stores a picture as the item's photo (null: clears it), then reads it back and shows it.
    void storePhoto(const QImage &img);

    // Tests choose the photo file and answer the camera window.
    static std::function<QString()> ChoosePhotoFile;
    static std::function<int(QDialog *)> ExecHook;

private:
    void showPhoto();
    int m_assortId;
    QImage m_photo;
};
