#include "quayforge/utility/peer_managers.h"

#include <boost/thread/mutex.hpp>

namespace utility {
namespace peers {
namespace {

template <typename T>
struct Slot {
    boost::mutex mutex;
    boost::shared_ptr<T> peer;
    void set(boost::shared_ptr<T> value) {
        boost::mutex::scoped_lock lock(mutex);
        peer.swap(value);
    }
    boost::shared_ptr<T> get() {
        boost::mutex::scoped_lock lock(mutex);
        return peer;
    }
};

template <typename T>
Slot<T>& slot() {
    static Slot<T> instance;
    return instance;
}

}  // namespace

void set_productswitch_manager(boost::shared_ptr<ProductSwitchPeer> peer) { slot<ProductSwitchPeer>().set(peer); }
boost::shared_ptr<ProductSwitchPeer> get_productswitch_manager() { return slot<ProductSwitchPeer>().get(); }
void set_btdownload_manager(boost::shared_ptr<BtDownloadPeer> peer) { slot<BtDownloadPeer>().set(peer); }
boost::shared_ptr<BtDownloadPeer> get_btdownload_manager() { return slot<BtDownloadPeer>().get(); }
void set_merrow_manager(boost::shared_ptr<MerrowPeer> peer) { slot<MerrowPeer>().set(peer); }
boost::shared_ptr<MerrowPeer> get_merrow_manager() { return slot<MerrowPeer>().get(); }
void set_ent_merrow_adapter(boost::shared_ptr<EntMerrowPeer> peer) { slot<EntMerrowPeer>().set(peer); }
boost::shared_ptr<EntMerrowPeer> get_ent_merrow_adapter() { return slot<EntMerrowPeer>().get(); }
void set_upload_limit(boost::shared_ptr<UploadLimitPeer> peer) { slot<UploadLimitPeer>().set(peer); }
boost::shared_ptr<UploadLimitPeer> get_upload_limit() { return slot<UploadLimitPeer>().get(); }
void set_push_channel(boost::shared_ptr<PushChannelPeer> peer) { slot<PushChannelPeer>().set(peer); }
boost::shared_ptr<PushChannelPeer> get_push_channel() { return slot<PushChannelPeer>().get(); }
void set_transfer_manager(boost::shared_ptr<TransferPeer> peer) { slot<TransferPeer>().set(peer); }
boost::shared_ptr<TransferPeer> get_transfer_manager() { return slot<TransferPeer>().get(); }
void set_upload_adapter(boost::shared_ptr<UploadAdapterPeer> peer) { slot<UploadAdapterPeer>().set(peer); }
boost::shared_ptr<UploadAdapterPeer> get_upload_adapter() { return slot<UploadAdapterPeer>().get(); }
void set_ent_backup_manager(boost::shared_ptr<EntBackupPeer> peer) { slot<EntBackupPeer>().set(peer); }
boost::shared_ptr<EntBackupPeer> get_ent_backup_manager() { return slot<EntBackupPeer>().get(); }
void set_upload_task_manager(boost::shared_ptr<UploadTaskPeer> peer) { slot<UploadTaskPeer>().set(peer); }
boost::shared_ptr<UploadTaskPeer> get_upload_task_manager() { return slot<UploadTaskPeer>().get(); }
void set_lirrabrowser_data_manager(boost::shared_ptr<LirraBrowserDataPeer> peer) {
    slot<LirraBrowserDataPeer>().set(peer);
}
boost::shared_ptr<LirraBrowserDataPeer> get_lirrabrowser_data_manager() { return slot<LirraBrowserDataPeer>().get(); }
void set_diff_check_report_manager(boost::shared_ptr<DiffCheckReportPeer> peer) {
    slot<DiffCheckReportPeer>().set(peer);
}
boost::shared_ptr<DiffCheckReportPeer> get_diff_check_report_manager() { return slot<DiffCheckReportPeer>().get(); }

}  // namespace peers
}  // namespace utility
