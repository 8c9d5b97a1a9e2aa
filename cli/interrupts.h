#pragma once

#include <QObject>

namespace velto::cli {

// Turns Ctrl+C, Ctrl+Break, SIGINT and SIGTERM into a Qt signal on the event loop, so an
// interrupted command can still disconnect cleanly.
class Interrupts : public QObject {
    Q_OBJECT
public:
    explicit Interrupts(QObject *parent = nullptr);
    ~Interrupts() override;

signals:
    void interrupted();
};

} // namespace velto::cli
