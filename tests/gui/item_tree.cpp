/*
 * Test helpers that walk a Qt Quick item tree: they collect what a user would see as text, find
 * items by object name, check visibility up the ancestor chain, and save a screenshot of the
 * window. `overlappingTexts` works in two passes. It first gathers each visible text item's
 * on-screen box, cut by clipping ancestors and marked if it lies in a popup. It then drops texts
 * covered by a popup and reports every remaining pair whose boxes share more than a pixel each
 * way.
 */
#include "item_tree.h"

#include "gate.h"

#include <QDir>

#include <algorithm>
#include <QImage>
#include <QProcessEnvironment>

namespace velto::testing {
namespace {

void collect(QQuickItem *item, QStringList &out) {
    // An invisible or fully transparent item hides its whole subtree, so nothing below it is
    // collected.
    if (!item->isVisible() || item->opacity() == 0) return;
    const QVariant text = item->property("text");
    // Any item with a non-empty "text" property counts, not only text items, so a control and the
    // label inside it can both add the same string.
    if (text.isValid() && !text.toString().isEmpty()) out << text.toString();
    for (QQuickItem *child : item->childItems()) collect(child, out);
}

struct TextBox {
    QString text;
    QRectF box;
    bool onPopup;
};

// Every text item on screen with the part of the window it shows in: its box, cut by each
// ancestor that clips (a scrolled list hides what lies outside its viewport). Open popups
// (sheets, dialogs) are gathered as they cover what lies beneath.
void collectTextBoxes(QQuickItem *item, QRectF clip, bool onPopup, std::vector<TextBox> &out,
                      std::vector<QRectF> &popups) {
    if (!item->isVisible() || item->opacity() == 0) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // `clip` is passed by value, so an ancestor's cut applies to its own subtree only and never to
    // its siblings.
    if (item->clip()) clip = clip.intersected(box);
    // Everything below a popup item is marked `onPopup`, and the popup's own box is recorded as
    // covering what lies beneath.
    if (item->inherits("QQuickPopupItem")) {
        onPopup = true;
        popups.push_back(box);
    }
    const QString text = item->property("text").toString();
    if (item->inherits("QQuickText") && !text.trimmed().isEmpty()) {
        const QRectF shownBox = box.intersected(clip);
        // A text scrolled fully outside a clipping viewport leaves an empty box and is skipped.
        if (!shownBox.isEmpty()) out.push_back({text, shownBox, onPopup});
    }
    for (QQuickItem *child : item->childItems()) collectTextBoxes(child, clip, onPopup, out, popups);
}

} // namespace

QStringList overlappingTexts(QQuickItem *root) {
    std::vector<TextBox> all;
    std::vector<QRectF> popups;
    // The starting clip is a 2e6-square rect centred on the origin, large enough that an item with
    // no clipping ancestor keeps its whole box.
    if (root) collectTextBoxes(root, QRectF(-1e6, -1e6, 2e6, 2e6), false, all, popups);
    // What an open popup covers is not seen.
    std::vector<TextBox> boxes;
    // A text outside any popup is kept only if no popup box intersects it. Texts inside popups are
    // always kept.
    for (const TextBox &b : all)
        if (b.onPopup ||
            std::none_of(popups.begin(), popups.end(), [&](const QRectF &p) { return p.intersects(b.box); }))
            boxes.push_back(b);
    QStringList overlaps;
    // Each unordered pair is compared once, since j starts after i.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            // A pixel of touching is layout rounding, not an overlap.
            const QRectF common = boxes[i].box.intersected(boxes[j].box);
            // For example, boxes at x 0–10 and 9–19 of equal height share 1 px of width, so they
            // are not reported. At 8–18 they share 2 px and are.
            if (common.width() > 1 && common.height() > 1)
                overlaps << QStringLiteral("%1 × %2 (%3,%4 %5×%6)")
                                .arg(boxes[i].text, boxes[j].text)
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
    // Walks from the item up through every parent. A null item is reported as shown.
    for (; item; item = item->parentItem())
        if (!item->isVisible()) return false;
    return true;
}

void screenshot(QQuickWindow &window, const QString &name) {
    const QString dir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("VELTO_SCREENSHOTS_DIR"));
    // Without the variable set, nothing is written.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window.grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace velto::testing
