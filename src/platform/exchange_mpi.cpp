#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <thread>

#include "platform/exchange.hpp"

#ifdef KORVA_WITH_MPI
#include <mpi.h>
#endif

namespace korva {

#ifdef KORVA_WITH_MPI
namespace {

constexpr int kChunkTag = 1;
constexpr int kEndTag = 2;
constexpr int kStopTag = 3;

// Open MPI's blocking calls (MPI_Probe, MPI_Recv, MPI_Send of a message too
// large to go eagerly, MPI_Wait) poll at full speed while they wait, which
// takes a core from the tracing threads. Every wait here is a test followed
// by this nap instead: a millisecond is nothing next to a chunk's tracing.
void nap() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class MpiExchange final : public ChunkExchange {
 public:
  MpiExchange() {
    int provided = 0;
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    ended_.assign(static_cast<std::size_t>(size_), false);
    how_.assign(static_cast<std::size_t>(size_), PartnerEnd::kLastChunk);
  }
  ~MpiExchange() override {
    // MPI_Finalize waits for every process, polling; meet first at a barrier
    // that waits without spinning, so that the finalisation finds all here.
    MPI_Request barrier = MPI_REQUEST_NULL;
    MPI_Ibarrier(MPI_COMM_WORLD, &barrier);
    complete(barrier);
    MPI_Finalize();
  }

  int rank() const override { return rank_; }
  int size() const override { return size_; }

  std::optional<std::vector<char>> receive(int from) override {
    if (ended_[static_cast<std::size_t>(from)]) return std::nullopt;
    const MPI_Status status = await(from, MPI_ANY_TAG);
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    std::vector<char> bytes(static_cast<std::size_t>(count));
    // A large message's body follows its envelope only as the sender moves
    // it on, so even this receive may have to wait.
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Irecv(bytes.data(), count, MPI_BYTE, from, status.MPI_TAG, MPI_COMM_WORLD, &request);
    complete(request);
    if (status.MPI_TAG == kEndTag) {
      ended_[static_cast<std::size_t>(from)] = true;
      // Any word but these two says early.
      const char word = bytes.empty() ? 0 : bytes[0];
      how_[static_cast<std::size_t>(from)] =
          word == 0 ? PartnerEnd::kLastChunk
                    : (word == static_cast<char>(PartnerEnd::kStopped) ? PartnerEnd::kStopped
                                                                       : PartnerEnd::kEarly);
      return std::nullopt;
    }
    return bytes;
  }

  // The bytes stay here until process 0 has taken them; the caller goes on
  // tracing meanwhile.
  void send(const std::vector<char>& bytes) override { post(bytes, kChunkTag); }

  void end(PartnerEnd how) override { post({static_cast<char>(how)}, kEndTag); }

  PartnerEnd ended(int from) const override { return how_[static_cast<std::size_t>(from)]; }

  std::vector<std::uint64_t> all_digests(std::uint64_t mine) override {
    std::vector<std::uint64_t> all(static_cast<std::size_t>(size_));
    MPI_Request request = MPI_REQUEST_NULL;
    MPI_Iallgather(&mine, 1, MPI_UINT64_T, all.data(), 1, MPI_UINT64_T, MPI_COMM_WORLD, &request);
    complete(request);
    return all;
  }

  void finish() override {
    for (int r = 1; r < size_; ++r) {
      MPI_Request request = MPI_REQUEST_NULL;
      MPI_Isend(nullptr, 0, MPI_BYTE, r, kStopTag, MPI_COMM_WORLD, &request);
      complete(request);
    }
    for (int r = 1; r < size_; ++r) {
      while (receive(r)) {
      }
    }
  }

  bool stop_said() override {
    if (stopped_) return true;
    reap();
    int flag = 0;
    MPI_Iprobe(0, kStopTag, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE);
    if (flag != 0) wait_stop();
    return stopped_;
  }

  void wait_stop() override {
    if (!stopped_) {
      await(0, kStopTag);
      MPI_Recv(nullptr, 0, MPI_BYTE, 0, kStopTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      stopped_ = true;
    }
    // Process 0 takes everything sent before it ends: let those sends finish.
    for (reap(); !pending_.empty(); reap()) nap();
  }

 private:
  struct Pending {
    std::vector<char> bytes;
    MPI_Request request = MPI_REQUEST_NULL;
  };

  // Starts sending a copy of `bytes` to process 0.
  void post(const std::vector<char>& bytes, int tag) {
    reap();
    pending_.push_back(Pending{bytes, MPI_REQUEST_NULL});
    Pending& p = pending_.back();
    MPI_Isend(p.bytes.data(), static_cast<int>(p.bytes.size()), MPI_BYTE, 0, tag, MPI_COMM_WORLD,
              &p.request);
  }

  // Drops the sends that have completed (a test also moves the others on).
  void reap() {
    for (auto it = pending_.begin(); it != pending_.end();) {
      int done = 0;
      MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
      it = done != 0 ? pending_.erase(it) : std::next(it);
    }
  }

  // The next message from `from` with `tag`, once it has arrived; pending
  // sends move on while waiting.
  MPI_Status await(int from, int tag) {
    for (;;) {
      int flag = 0;
      MPI_Status status;
      MPI_Iprobe(from, tag, MPI_COMM_WORLD, &flag, &status);
      if (flag != 0) return status;
      reap();
      nap();
    }
  }

  static void complete(MPI_Request& request) {
    for (;;) {
      int done = 0;
      MPI_Test(&request, &done, MPI_STATUS_IGNORE);
      if (done != 0) return;
      nap();
    }
  }

  int rank_ = 0;
  int size_ = 1;
  std::vector<bool> ended_;
  std::vector<PartnerEnd> how_;  // how each process said it ended
  bool stopped_ = false;
  std::list<Pending> pending_;  // sends under way, oldest first; their bytes must not move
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
