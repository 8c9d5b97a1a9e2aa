#include "log/log.h"

Q_LOGGING_CATEGORY(lcApi, "velto.api")
Q_LOGGING_CATEGORY(lcVpn, "velto.vpn")
Q_LOGGING_CATEGORY(lcState, "velto.state")
Q_LOGGING_CATEGORY(lcStorage, "velto.storage")
Q_LOGGING_CATEGORY(lcTasks, "velto.tasks")
Q_LOGGING_CATEGORY(lcUi, "velto.ui")
