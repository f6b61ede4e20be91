#pragma once
// SIGTERM, SIGINT and SIGHUP (a log-out, a kill, Ctrl-C in the terminal that started the
// program, the terminal closed) end the program as File > Exit does, without questions: the
// decrypted copies are dealt with and the bank let go before the process goes. A signal handler
// may do next to nothing, so it only writes the signal's number into a pipe that the event loop
// watches (the self-pipe of Qt's Unix signal guide); the work is done there.

#include <QObject>

class QSocketNotifier;

namespace cofferlane {

class SignalExit : public QObject {
    Q_OBJECT
  public:
    explicit SignalExit(QObject* parent = nullptr);
    ~SignalExit() override;  // the signals' earlier handlers are put back

  signals:
    void requested(int signal);

  private:
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace cofferlane
