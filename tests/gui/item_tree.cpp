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

} // namespace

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
