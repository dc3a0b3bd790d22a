#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillstone {

// Turns SIGINT and SIGTERM into an orderly quit of the event loop, so that a
// Ctrl+C in the terminal or `kill` ends the run like Ctrl+Q: running work is
// allowed to finish and the exit status is 0. The handler only writes a byte
// to a socket; the rest happens on the main thread.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void quitRequested();

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillstone
