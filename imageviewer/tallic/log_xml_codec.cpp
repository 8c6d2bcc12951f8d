#include "imageviewer/tallic/log_xml_codec.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "imageviewer/tallic/log_const.h"

namespace log_statistics {

QString LogXmlCodec::pack(const LogItems& items, const TaskSizes& unfinished) {
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    writer.writeStartElement(log_const::kXmlLog);
    writer.writeAttribute(log_const::kXmlLogVer, log_const::kXmlLogVerValue);
    for (auto op = items.cbegin(); op != items.cend(); ++op) {
        for (const LogEntry& entry : op.value()) {
            writer.writeEmptyElement(log_const::kXmlOpItem);
            writer.writeAttribute(log_const::kXmlOpCode, op.key());
            writer.writeAttribute(log_const::kXmlType, entry.type);
            for (auto kv = entry.values.cbegin(); kv != entry.values.cend(); ++kv) {
                writer.writeAttribute(kv.key(), kv.value());
            }
        }
    }
    for (auto task = unfinished.cbegin(); task != unfinished.cend(); ++task) {
        writer.writeEmptyElement(log_const::kXmlUnfinishItem);
        writer.writeAttribute(log_const::kXmlUploadId, task.key());
        writer.writeAttribute(log_const::kXmlSize, QString::number(task.value()));
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

bool LogXmlCodec::unpack(const QString& text, LogItems& items, TaskSizes& unfinished) {
    QXmlStreamReader reader(text);
    const QString opItem = QString::fromLatin1(log_const::kXmlOpItem);
    const QString unfinishItem = QString::fromLatin1(log_const::kXmlUnfinishItem);
    const QString opName = QString::fromLatin1(log_const::kXmlOpCode);
    const QString typeName = QString::fromLatin1(log_const::kXmlType);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes attrs = reader.attributes();
        if (reader.name() == opItem) {
            if (!attrs.hasAttribute(opName) || !attrs.hasAttribute(typeName)) {
                continue;
            }
            LogEntry entry;
            entry.type = attrs.value(typeName).toString();
            for (const QXmlStreamAttribute& attr : attrs) {
                const QString name = attr.name().toString();
                if (name != opName && name != typeName) {
                    entry.values.insert(name, attr.value().toString());
                }
            }
            items[attrs.value(opName).toString()].append(entry);
        } else if (reader.name() == unfinishItem) {
            const QString id = attrs.value(log_const::kXmlUploadId).toString();
            if (id.isEmpty() || !attrs.hasAttribute(log_const::kXmlSize)) {
                continue;
            }
            bool ok = false;
            const qint64 size = attrs.value(log_const::kXmlSize).toLongLong(&ok);
            unfinished.insert(id, ok ? size : 0);
        }
    }
    return !reader.hasError();
}

}  // namespace log_statistics
