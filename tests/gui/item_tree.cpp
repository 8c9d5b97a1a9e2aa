#include "item_tree.h"

#include "gate.h"

#include <QDir>
#include <QImage>
#include <QProcessEnvironment>

namespace velto::testing {
namespace {

void collect(QQuickItem *item, QStringList &out) {
    if (!item->isVisible() || item->opacity() == 0) return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty()) out << text.toString();
    for (QQuickItem *child : item->childItems()) collect(child, out);
}

// Every text item on screen with the part of the window it shows in: its box, cut by each
// ancestor that clips (a scrolled list hides what lies outside its viewport).
void collectTextBoxes(QQuickItem *item, QRectF clip, std::vector<std::pair<QString, QRectF>> &out) {
    if (!item->isVisible() || item->opacity() == 0) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (item->clip()) clip = clip.intersected(box);
    const QString text = item->property("text").toString();
    if (item->inherits("QQuickText") && !text.trimmed().isEmpty()) {
        const QRectF shownBox = box.intersected(clip);
        if (!shownBox.isEmpty()) out.emplace_back(text, shownBox);
    }
    for (QQuickItem *child : item->childItems()) collectTextBoxes(child, clip, out);
}

} // namespace

QStringList overlappingTexts(QQuickItem *root) {
    std::vector<std::pair<QString, QRectF>> boxes;
    if (root) collectTextBoxes(root, QRectF(-1e6, -1e6, 2e6, 2e6), boxes);
    QStringList overlaps;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            // A pixel of touching is layout rounding, not an overlap.
            const QRectF common = boxes[i].second.intersected(boxes[j].second);
            if (common.width() > 1 && common.height() > 1)
                overlaps << QStringLiteral("%1 × %2 (%3,%4 %5×%6)")
                                .arg(boxes[i].first, boxes[j].first)
                                .arg(common.x())
                                .arg(common.y())
                                .arg(common.width())
                                .arg(common.height());
        }
    return overlaps;
}

QStringList visibleTexts(QQuickItem *root) {
    QStringList out;
    if (root) collect(root, out);
    return out;
}

bool waitForText(QQuickWindow &window, const QString &text, int timeoutMs) {
    return waitUntil([&] { return visibleTexts(window.contentItem()).contains(text); }, timeoutMs);
}

QQuickItem *findItem(QQuickItem *root, const QString &objectName) {
    if (!root) return nullptr;
    if (root->objectName() == objectName) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, objectName)) return found;
    return nullptr;
}

bool shown(const QQuickItem *item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible()) return false;
    return true;
}

void screenshot(QQuickWindow &window, const QString &name) {
    const QString dir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("VELTO_SCREENSHOTS_DIR"));
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window.grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace velto::testing
