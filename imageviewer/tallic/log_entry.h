#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace log_statistics {

// One entry of an operation: a type and its key/value pairs (values starting "$" are counters).
struct LogEntry {
    QString type;
    QMap<QString, QString> values;
};

// A set of items: the engine's buffer or one task. Sorted by operation.
using LogItems = QMap<QString, QList<LogEntry>>;
// Unfinished tasks: upload id to size estimate, sorted by id (ids sort by creation time).
using TaskSizes = QMap<QString, qint64>;

}  // namespace log_statistics
