#include "cable_track_uploader.h"

#include "ft.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class TrackHost : public UploadHost {
public:
    TrackHost(FT_HANDLE cable, const Track& track, WireForm form, const std::function<void(int)>& progress)
        : m_cable(cable), m_path(track.path), m_bytes(track.bytes), m_form(form), m_progress(progress) {
        m_transfer.store(true);
    }

    std::atomic<bool>& transferFlag() override { return m_transfer; }
    FT_HANDLE cable() override { return m_cable; }
    std::span<const std::uint8_t> romData() override { return {}; }
    std::int32_t romSize() override { return 0; }
    std::string pathText() override { return m_path; }
    WireForm wireForm() override { return m_form; }
    // An archive's member was read with its archive; the archive is not read again.
    std::optional<std::vector<std::uint8_t>> spcImage() override {
        return m_bytes ? spcImageOf(*m_bytes) : UploadHost::spcImage();
    }
    void setProgress(int position) override {
        if (m_progress) m_progress(position);
    }
    void showMessage(const std::string& text) override {
        const std::lock_guard lock(m_mutex);
        if (!m_message.empty()) return;
        m_message = text;
        m_detail = lastWriteFailureDetail();  // this worker thread's last write
    }
    std::string detail() const {
        const std::lock_guard lock(m_mutex);
        return m_detail;
    }
    std::string message() const {
        const std::lock_guard lock(m_mutex);
        return m_message;
    }

private:
    std::atomic<bool> m_transfer;
    FT_HANDLE m_cable;
    std::string m_path;
    const std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;  // null: read the file at m_path
    const WireForm m_form;
    const std::function<void(int)>& m_progress;
    mutable std::mutex m_mutex;
    std::string m_message;  // the first the worker showed
    std::string m_detail;   // why the write that failed was refused, if known
};

}  // namespace

UploadOutcome CableTrackUploader::upload(const Track& track, const std::function<void(int)>& progress,
                                         std::string& detail) {
    FT_HANDLE raw = nullptr;
    if (FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw) != FT_OK) {
        detail = lastOpenFailureDetail();
        return UploadOutcome::NotConnected;
    }
    CableHandle cable(raw);
    TrackHost host(cable.get(), track, m_form, progress);
    std::thread worker([&host] { SpcUploadThread(host); });
    worker.join();
    cable.reset();
    const std::string message = host.message();
    if (message.empty()) return UploadOutcome::Done;
    if (message == kFileDontOpenText) return UploadOutcome::FileDontOpen;
    detail = host.detail();
    return UploadOutcome::WriteErr;
}

