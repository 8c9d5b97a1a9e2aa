#pragma once

#include <QString>

namespace velto {

// A desktop notification: a title and a line of text, shown outside the window.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString &title, const QString &body) = 0;
};

} // namespace velto
