#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageviewer/tallic/qt_log_task_mgr.h"

using log_statistics::LogItems;
using log_statistics::QtLogTaskMgr;

namespace {

struct Item {
    const char* op;
    const char* type;
    const char* key;
    const char* value;
};

struct MergeCase {
    const char* name;
    std::vector<Item> items;
    // Expected entries of operation "A" as "type:k=v,k=v" in order.
    std::vector<std::string> entries;
    qint64 size;
};

std::vector<std::string> describe(const LogItems& items, const QString& op) {
    std::vector<std::string> out;
    for (const auto& entry : items.value(op)) {
        std::string text = entry.type.toStdString() + ":";
        bool first = true;
        for (auto kv = entry.values.cbegin(); kv != entry.values.cend(); ++kv) {
            text += (first ? "" : ",") + kv.key().toStdString() + "=" + kv.value().toStdString();
            first = false;
        }
        out.push_back(text);
    }
    return out;
}

TEST(LogItems, MergeRules) {
    const MergeCase cases[] = {
        {"a counter collects in its first entry",
         {{"A", "t", "count", "$1"}, {"A", "t", "count", "$1"}, {"A", "t", "count", "$1"}},
         {"t:count=$3"},
         1 + 1 + 5 + 2 + 21},
        {"plain values of one key stay side by side",
         {{"A", "t", "n", "1"}, {"A", "t", "n", "1"}},
         {"t:n=1", "t:n=1"},
         2 * (1 + 1 + 1 + 1 + 21)},
        {"types compare without regard to case",
         {{"A", "t", "k1", "x"}, {"A", "T", "k2", "y"}},
         {"t:k1=x,k2=y"},
         (1 + 1 + 2 + 1 + 21) + (2 + 1 + 3)},
        {"a counter grows the size by its new digits",
         {{"A", "t", "c", "$9"}, {"A", "t", "c", "$1"}},
         {"t:c=$10"},
         (1 + 1 + 1 + 2 + 21) + 1},
        {"an empty operation or key is refused, empty type and value are taken",
         {{"", "t", "k", "v"}, {"A", "t", "", "v"}, {"A", "", "k", ""}},
         {":k="},
         1 + 0 + 1 + 0 + 21},
        {"a counter joins the first entry of its type that lacks or counts the key",
         {{"A", "t", "n", "1"}, {"A", "t", "n", "2"}, {"A", "t", "c", "$2"}, {"A", "t", "c", "$3"}},
         {"t:c=$5,n=1", "t:n=2"},
         2 * (1 + 1 + 1 + 1 + 21) + (1 + 2 + 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtLogTaskMgr mgr;
        LogItems items;
        qint64 size = 0;
        for (const auto& item : c.items) {
            mgr.addLogItem(item.op, item.type, item.key, item.value, items, size);
        }
        EXPECT_EQ(describe(items, "A"), c.entries);
        EXPECT_EQ(size, c.size);
    }
}

TEST(LogItems, NegativeSizeRefusesItems) {
    QtLogTaskMgr mgr;
    LogItems items;
    qint64 size = -1;
    mgr.addLogItem("A", "t", "k", "v", items, size);
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(size, -1);
}

TEST(LogItems, CounterMergeTable) {
    struct Case {
        const char* name;
        const char* stored;
        const char* incoming;
        const char* result;
        qint64 sizeChange;
    };
    const Case cases[] = {
        {"a stored plain value stays", "abc", "$2", "abc", 0},
        {"text before the first $ is dropped", "x$5", "$2", "$7", -1},
        {"a non-number counts 0", "$zz", "$4", "$4", -1},
        {"an incoming plain value changes nothing", "$4", "4", "$4", 0},
        {"negative counters add up", "$-3", "$1", "$-2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtLogTaskMgr mgr;
        QString stored = c.stored;
        qint64 size = 100;
        mgr.mergeItemValue(stored, c.incoming, size);
        EXPECT_EQ(stored.toStdString(), c.result);
        EXPECT_EQ(size, 100 + c.sizeChange);
    }
}

TEST(LogItems, UploadTextLines) {
    QtLogTaskMgr mgr;
    LogItems items;
    qint64 size = 0;
    mgr.addLogItem("view_pic", "click", "from", "menu", items, size);
    mgr.addLogItem("view_pic", "click", "count", "$1", items, size);
    mgr.addLogItem("view_pic", "click", "count", "$2", items, size);
    mgr.addLogItem("edit", "save", "fmt", "a$b", items, size);
    items["empty"].append(log_statistics::LogEntry{"bare", {}});
    EXPECT_EQ(QtLogTaskMgr::packUploadData(items).toStdString(),
              "op=edit@#type=save@#fmt=b\n"
              "op=empty@#type=bare@#\n"
              "op=view_pic@#type=click@#count=3@#from=menu\n");
    EXPECT_TRUE(QtLogTaskMgr::packUploadData({}).isEmpty());
}

TEST(LogItems, UploadIdsSortByTimeAndAreUnique) {
    QtLogTaskMgr mgr;
    qint64 clock = 1700000000;
    mgr.setClock([&] { return clock; });
    const QString first = mgr.getNewTaskUploadId();
    const QString second = mgr.getNewTaskUploadId();
    clock += 1;
    const QString later = mgr.getNewTaskUploadId();
    EXPECT_EQ(first.size(), 42);
    EXPECT_TRUE(first.startsWith("1700000000"));
    EXPECT_NE(first, second);
    EXPECT_LT(first.left(10), later.left(10));
    EXPECT_LT(second, later);
    for (QChar ch : first.mid(10)) {
        EXPECT_TRUE(ch.isDigit() || (ch >= 'A' && ch <= 'F')) << first.toStdString();
    }
}

}  // namespace
