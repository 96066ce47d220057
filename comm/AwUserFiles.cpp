// The text files of the trace and the dispatch log: opening them safely, writing
// them through a buffer, and the writer thread that takes the large ones off the
// caller's hands.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "comm/AwUser.h"
#include "platform/PrivateFile.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

// Pending text is written out once it reaches 65536 bytes. The buffer can grow past that, since
// Write appends a piece whole before it checks.
constexpr std::size_t kTextFileBuffer = 64 * 1024;

}  // namespace

// ---- Text files -----------------------------------------------------------------------

TTextFile::~TTextFile() {
    // Closes without flushing, so text still in the buffer is dropped here; call Close to write it
    // out and to learn of errors.
    if (fd_ >= 0) ::close(fd_);
}

int TTextFile::Open(const std::string& name, bool append, bool sharedConfirmed) {
    name_ = name;
    const PrivateFileOpen opened = OpenPrivateFile(name, true, append, sharedConfirmed);
    if (opened.fd < 0) return static_cast<int>(opened.error);
    if (!append && ::ftruncate(opened.fd, 0) != 0) {
        const int err = errno;
        ::close(opened.fd);
        return static_cast<int>(SystemErrorFromErrno(err));
    }
    fd_ = opened.fd;
    error_ = 0;
    buffer_.reserve(kTextFileBuffer);
    return 0;
}

int TTextFile::OpenNew(const std::string& name) {
    name_ = name;
    const PrivateFileOpen made = CreateNewPrivateFile(name);
    if (made.fd < 0) return static_cast<int>(made.exists ? ERROR_FILE_EXISTS : made.error);
    fd_ = made.fd;
    error_ = 0;
    buffer_.reserve(kTextFileBuffer);
    return 0;
}

void TTextFile::Write(std::string_view text) {
    if (fd_ < 0 || text.empty()) return;
    buffer_.append(text);
    if (buffer_.size() >= kTextFileBuffer) Flush();
}

void TTextFile::Flush() {
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    // write may accept only a part: if 40000 of 65536 bytes go out, the loop sends the other
    // 25536. Once error_ is set, later flushes skip the loop.
    while (left > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so it gets a general error; retrying could loop
            // forever.
            error_ = static_cast<int>(n < 0 ? SystemErrorFromErrno(errno) : ERROR_GEN_FAILURE);
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Cleared after a failure too, so memory stays bounded while the caller goes on writing; Close
    // still reports the error.
    buffer_.clear();
}

int TTextFile::Close() {
    if (fd_ < 0) return 0;
    Flush();
    // The first error is kept, so a failing close does not hide the write error before it.
    if (::close(fd_) != 0 && error_ == 0) error_ = static_cast<int>(SystemErrorFromErrno(errno));
    fd_ = -1;
    return error_;
}

// ---- The writer thread ----------------------------------------------------------------

namespace {

// One thread for the whole process, made on first use; its destructor (at the end of
// the program) lets it finish every file it was given and then joins it.
class BackgroundFileWriter {
  public:
    static BackgroundFileWriter& Instance() {
        static BackgroundFileWriter writer;
        return writer;
    }

    void Post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        // Started under the mutex, so two callers cannot both start it; Run then waits for the
        // mutex until the job is queued.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        jobs_.push_back(std::move(job));
        wake_.notify_all();
    }

    bool WaitIdle(int timeoutMs) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return jobs_.empty() && !busy_; });
    }

    void SetFailureHandler(TFileWriteFailureHandler handler) {
        std::lock_guard lock(handlerMutex_);
        failureHandler_ = std::move(handler);
    }

    void ReportFailure(const std::string& name, std::uint32_t error) {
        std::fprintf(stderr, "velmora: %s could not be written whole: %s", name.c_str(),
                     FormatSystemMessage(error).c_str());
        std::lock_guard lock(handlerMutex_);
        if (failureHandler_) failureHandler_(name, error);
    }

    void Hold(bool hold) {
        std::lock_guard lock(mutex_);
        held_ = hold;
        wake_.notify_all();
    }

    ~BackgroundFileWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            held_ = false;
            wake_.notify_all();
        }
        // Joined outside the lock, because Run needs mutex_ to take the remaining jobs.
        if (thread_.joinable()) thread_.join();
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
            if (jobs_.empty()) return;  // stopping, and nothing left to write
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock as the pop, so WaitIdle cannot see an empty queue while this
            // job is still to run.
            busy_ = true;
            lock.unlock();
            job();
            job = nullptr;  // the file and its data go before the caller hears "idle"
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex handlerMutex_;  // held while the failure handler runs
    TFileWriteFailureHandler failureHandler_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool held_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

bool WaitForBackgroundFileWrites(int timeoutMs) {
    return BackgroundFileWriter::Instance().WaitIdle(timeoutMs);
}

void SetBackgroundFileWriteFailureHandler(TFileWriteFailureHandler handler) {
    BackgroundFileWriter::Instance().SetFailureHandler(std::move(handler));
}

void HoldBackgroundFileWrites(bool hold) {
    BackgroundFileWriter::Instance().Hold(hold);
}

int WriteTextFileNowOrLater(std::unique_ptr<TTextFile> file, std::size_t sourceBytes,
                            std::function<void(TTextFile&)> format) {
    if (sourceBytes <= kInlineTextFileBytes) {
        format(*file);
        return -file->Close();
    }
    BackgroundFileWriter::Instance().Post(
        [file = std::shared_ptr<TTextFile>(std::move(file)), format = std::move(format)] {
            format(*file);
            if (const int err = file->Close(); err != 0)
                BackgroundFileWriter::Instance().ReportFailure(file->Name(),
                                                               static_cast<std::uint32_t>(err));
        });
    return 0;
}

}  // namespace velmora
