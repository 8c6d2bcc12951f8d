#include "tests/base_runtime/runtime_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/messageloop/message_loop_manager.h"
#include "base/qlm/library_manager.h"
#include "standins/kallunagent/kallun_agent.h"

namespace runtime_test {
namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

void AgentFixture::SetUp() {
    ::setenv(KALLUN_AGENT_LOG_FILE_ENV, agent_file().c_str(), 1);
    ASSERT_EQ(0, g_object_library_manager.initialize());
}

void AgentFixture::TearDown() {
    g_object_library_manager.uninitialize();
    ::unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
}

std::vector<AgentRecord> AgentFixture::agent_records() const {
    std::vector<AgentRecord> records;
    std::ifstream file(agent_file());
    std::string line;
    while (std::getline(file, line)) {
        AgentRecord record;
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, record.kind, '\t');
        while (std::getline(fields, field, '\t')) {
            record.fields.push_back(unescape(field));
        }
        if (!line.empty() && line.back() == '\t') {
            record.fields.emplace_back();
        }
        records.push_back(record);
    }
    return records;
}

std::vector<AgentRecord> AgentFixture::records_with(const std::string& needle) const {
    std::vector<AgentRecord> found;
    for (const AgentRecord& record : agent_records()) {
        if (record.text().find(needle) != std::string::npos) {
            found.push_back(record);
        }
    }
    return found;
}

void LoopFixture::SetUp() {
    AgentFixture::SetUp();
    ASSERT_TRUE(base::messageloop::initialize());
}

void LoopFixture::TearDown() {
    base::messageloop::uninitialize();
    AgentFixture::TearDown();
}

}  // namespace runtime_test
