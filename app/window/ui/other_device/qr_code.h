#pragma once

#include <QPainter>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velto {

// The modules of a standard QR code: error correction level L, the smallest version that holds
// the text as UTF-8 bytes. Empty when the text is empty or does not fit any version.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
    static QrMatrix encode(const QString &text);
};

// A QR code of `text` as the other-device page shows it: black modules in a 240-pixel square
// with a 10-pixel quiet zone, on a white box 12 pixels wider on every side. Module edges fall
// on device pixels at any screen scale, so the code stays sharp.
class QrCode : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    static constexpr qreal kCode = 240, kQuietZone = 10, kBoxMargin = 12;
    static constexpr qreal kSide = kCode + 2 * kBoxMargin;

    explicit QrCode(QQuickItem *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);

    void paint(QPainter *painter) override;
    // Draws the box with the code at `topLeft`, kSide logical pixels square.
    static void draw(QPainter &painter, QPointF topLeft, const QrMatrix &matrix);

signals:
    void textChanged();

private:
    QString text_;
    QrMatrix matrix_;
};

} // namespace velto
