/*
 * Turns text into a QR module grid with libqrencode and paints it as a fixed-size white box of
 * black modules whose edges are snapped to device pixels. setText encodes again only when the text
 * differs, then asks for a repaint. paint centres the box in the item and passes the cached matrix
 * to the static draw, which any painter can use.
 */
#include "ui/other_device/qr_code.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace velto {

QrMatrix QrMatrix::encode(const QString &text) {
    if (text.isEmpty()) return {};
    const QByteArray bytes = text.toUtf8();
    // Version 0: the smallest that fits.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L),
                                                         QRcode_free);
    // A null code, for text too long for any version or a failed encoding, gives the empty matrix,
    // which draw paints as a blank white box.
    if (!code) return {};
    QrMatrix m;
    m.size = code->width;
    m.dark.resize(size_t(m.size) * size_t(m.size));
    // libqrencode keeps each module in a byte whose lowest bit is the dark flag; its other bits
    // describe the module's role, so only bit 0 is kept.
    for (size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = code->data[i] & 1;
    return m;
}

QrCode::QrCode(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setImplicitSize(kSide, kSide);
    setAntialiasing(false);
    // Drawn at the window's pixel ratio and shown without filtering.
    setSmooth(false);
}

void QrCode::setText(const QString &text) {
    if (text == text_) return;
    text_ = text;
    matrix_ = QrMatrix::encode(text_);
    emit textChanged();
    update();
}

void QrCode::paint(QPainter *painter) {
    draw(*painter, QPointF((width() - kSide) / 2, (height() - kSide) / 2), matrix_);
}

void QrCode::draw(QPainter &painter, QPointF topLeft, const QrMatrix &matrix) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    // Every edge on a whole device pixel: modules of one size stay one size, with no seams.
    const QTransform toDevice = painter.deviceTransform();
    const QTransform back = toDevice.inverted();
    // A logical point is mapped to device pixels, rounded there, and mapped back. Neighbouring
    // modules share an edge coordinate, so they snap to the same pixel line.
    const auto snap = [&](qreal x, qreal y) {
        const QPointF d = toDevice.map(QPointF(x, y));
        return back.map(QPointF(std::round(d.x()), std::round(d.y())));
    };
    const auto box = [&](qreal x0, qreal y0, qreal x1, qreal y1) { return QRectF(snap(x0, y0), snap(x1, y1)); };
    painter.fillRect(box(topLeft.x(), topLeft.y(), topLeft.x() + kSide, topLeft.y() + kSide), Qt::white);
    if (matrix.size > 0) {
        const qreal origin = kBoxMargin + kQuietZone;
        // Modules fill the 240-pixel code minus both quiet zones, starting 22 pixels in from the
        // box's edge. For a 25-module code, module = (240 - 20) / 25 = 8.8 logical pixels.
        const qreal module = (kCode - 2 * kQuietZone) / matrix.size;
        for (int y = 0; y < matrix.size; ++y)
            for (int x = 0; x < matrix.size; ++x) {
                if (!matrix.at(x, y)) continue;
                const qreal left = topLeft.x() + origin + x * module, top = topLeft.y() + origin + y * module;
                painter.fillRect(box(left, top, left + module, top + module), Qt::black);
            }
    }
    painter.restore();
}

} // namespace velto
