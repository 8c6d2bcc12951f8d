#include "platform/ipc/buffer_pool.h"

#include <mutex>
#include <vector>

namespace ipc {

namespace {

std::mutex g_mutex;
std::vector<Bytes>& kept() {
    static std::vector<Bytes> buffers;
    return buffers;
}

}  // namespace

Bytes BufferPool::take(size_t size) {
    if (size >= kLargeBuffer) {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto& buffers = kept();
        for (auto it = buffers.begin(); it != buffers.end(); ++it) {
            if (it->capacity() >= size) {
                Bytes found = std::move(*it);
                buffers.erase(it);
                found.clear();
                return found;
            }
        }
    }
    Bytes fresh;
    fresh.reserve(size);
    return fresh;
}

void BufferPool::give(Bytes&& bytes) {
    if (bytes.capacity() < kLargeBuffer) return;
    Bytes doomed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto& buffers = kept();
        if (buffers.size() < kKept) {
            buffers.push_back(std::move(bytes));
            return;
        }
        // Keep the largest ones: they fit every request the smaller ones fit.
        auto smallest = buffers.begin();
        for (auto it = buffers.begin(); it != buffers.end(); ++it) {
            if (it->capacity() < smallest->capacity()) smallest = it;
        }
        if (smallest->capacity() < bytes.capacity()) {
            doomed = std::move(*smallest);
            *smallest = std::move(bytes);
        }
    }
}

}  // namespace ipc
