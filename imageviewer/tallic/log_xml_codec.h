#pragma once

#include <QString>

#include "imageviewer/tallic/log_entry.h"

namespace log_statistics {

// The XML form of a task file or an unfinished file: OpItem elements for the items,
// UnfinishItem elements for the tasks that wait in their own files.
class LogXmlCodec {
public:
    static QString pack(const LogItems& items, const TaskSizes& unfinished);
    // Appends what it reads to the outputs; false when the reader ends with an error.
    static bool unpack(const QString& text, LogItems& items, TaskSizes& unfinished);
};

}  // namespace log_statistics
