#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

namespace velto::testing {

// The texts a user sees: every visible item's "text", in tree order.
QStringList visibleTexts(QQuickItem *root);
// Pairs of texts drawn over each other, as "a × b"; where a scrolled view clips, only what
// shows counts.
QStringList overlappingTexts(QQuickItem *root);
// Waits (bounded) until the window shows the text.
bool waitForText(QQuickWindow &window, const QString &text, int timeoutMs = 10000);
// The first item with the object name, or null.
QQuickItem *findItem(QQuickItem *root, const QString &objectName);
// Visible itself and through all its ancestors.
bool shown(const QQuickItem *item);
// With VELTO_SCREENSHOTS_DIR set, saves what the window shows as <dir>/<name>.png.
void screenshot(QQuickWindow &window, const QString &name);

} // namespace velto::testing
