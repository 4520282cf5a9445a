/*
 * Moves byte chunks from the other MPI ranks to rank 0, and a stop signal the opposite way. A
 * sending rank calls send for each chunk and then end; rank 0 takes them with receive, which
 * yields nullopt once that rank has ended. One lazily made exchange serves the process, and
 * without a launcher or MPI support callers get a null pointer instead.
 */
#include <cstdlib>

#include "trace/exchange.hpp"

#ifdef KORVA_WITH_MPI
#include <mpi.h>
#endif

namespace korva {

#ifdef KORVA_WITH_MPI
namespace {

constexpr int kChunkTag = 1;
constexpr int kEndTag = 2;
constexpr int kStopTag = 3;

class MpiExchange final : public ChunkExchange {
 public:
  MpiExchange() {
    int provided = 0;
    // Funneled: only the thread that initialised MPI may call into this class.
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    ended_.assign(static_cast<std::size_t>(size_), false);
  }
  ~MpiExchange() override { MPI_Finalize(); }

  int rank() const override { return rank_; }
  int size() const override { return size_; }

  std::optional<std::vector<char>> receive(int from) override {
    // Nothing follows an end message, so probing this rank again would block forever.
    if (ended_[static_cast<std::size_t>(from)]) return std::nullopt;
    MPI_Status status;
    // The probe gives the size before allocating, and its tag makes the receive match that same
    // message.
    MPI_Probe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::vector<char> bytes(static_cast<std::size_t>(count));
    MPI_Recv(bytes.data(), count, MPI_BYTE, from, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    if (status.MPI_TAG == kEndTag) {
      ended_[static_cast<std::size_t>(from)] = true;
      return std::nullopt;
    }
    return bytes;
  }

  void send(const std::vector<char>& bytes) override {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, kChunkTag, MPI_COMM_WORLD);
  }

  void end() override { MPI_Send(nullptr, 0, MPI_BYTE, 0, kEndTag, MPI_COMM_WORLD); }

  void finish() override {
    // Every rank is told to stop before any is drained; chunks still in flight are then received
    // and dropped until each end message.
    for (int r = 1; r < size_; ++r) MPI_Send(nullptr, 0, MPI_BYTE, r, kStopTag, MPI_COMM_WORLD);
    for (int r = 1; r < size_; ++r) {
      while (receive(r)) {
      }
    }
  }

  bool stop_said() override {
    if (stopped_) return true;
    int flag = 0;
    MPI_Iprobe(0, kStopTag, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
    // The probe leaves the message queued; this receive consumes it without waiting.
    if (flag != 0) wait_stop();
    return stopped_;
  }

  void wait_stop() override {
    if (stopped_) return;
    MPI_Recv(nullptr, 0, MPI_BYTE, 0, kStopTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    stopped_ = true;
  }

 private:
  int rank_ = 0;
  int size_ = 1;
  std::vector<bool> ended_;
  bool stopped_ = false;
};

std::unique_ptr<MpiExchange>& instance() {
  static std::unique_ptr<MpiExchange> exchange;
  return exchange;
}

// Launched by an MPI starter (Open MPI, or a PMI-based one)?
bool under_mpirun() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMI_SIZE") != nullptr ||
         std::getenv("PMIX_RANK") != nullptr;
}

}  // namespace

ChunkExchange* mpi_exchange() {
  if (!under_mpirun()) return nullptr;
  if (!instance()) instance() = std::make_unique<MpiExchange>();
  return instance().get();
}

void finalize_exchange() {
  // Destroying the exchange finalizes MPI, which cannot be initialised again, so mpi_exchange must
  // not be called afterwards.
  instance().reset();
}

void abort_exchange(int code) {
  MPI_Abort(MPI_COMM_WORLD, code);
  std::_Exit(code);
}

#else

ChunkExchange* mpi_exchange() {
  return nullptr;
}
void finalize_exchange() {}
void abort_exchange(int code) {
  std::_Exit(code);
}

#endif

}  // namespace korva
