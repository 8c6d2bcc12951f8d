#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

namespace filelist {

class FileControlProcessor;
class FileCreateProcessor;
class FileDeleteProcessor;

// Completions of the file operations other managers start. Each is called once, on the
// worker loop; an operation that could not start answers 1200000 in its error place.
using FileCreateCallback = boost::function<void(int error, long long cookie, const std::string& message,
                                                const boost::property_tree::ptree& reply,
                                                const boost::property_tree::ptree& extra)>;
using FileDeleteCallback = boost::function<void(long long cookie, int error, const boost::property_tree::ptree& files,
                                                const boost::property_tree::ptree& reply)>;
// The second tree holds {"error": code} of the request (0 when it completed); the reply
// alone cannot tell a refusal from a request that never reached the service.
using FileControlCallback = boost::function<void(long long cookie, const boost::property_tree::ptree& reply,
                                                 const boost::property_tree::ptree& second,
                                                 const boost::property_tree::ptree& third)>;

// A pending file operation: the caller's completion and the request, kept alive until its
// reply has been handled.
template <typename Function, typename Request>
struct FileOperationItem {
    Function function;
    boost::shared_ptr<Request> request;
};

using FileCreateItem = FileOperationItem<FileCreateCallback, FileCreateProcessor>;
using FileDeleteItem = FileOperationItem<FileDeleteCallback, FileDeleteProcessor>;
using FileControlItem = FileOperationItem<FileControlCallback, FileControlProcessor>;

}  // namespace filelist
