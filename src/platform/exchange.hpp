// How the processes of a distributed run meet: each traces the chunks it
// owns (chunk c belongs to process c mod size); process 0 receives the others'
// chunk results in chunk order and alone writes the outputs. One process
// alone needs no exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace korva {

// How a process other than 0 ended its tracing: after the last chunk it owns,
// early (the time limit, process 0's word) or stopped by a signal of its own.
enum class PartnerEnd : char { kLastChunk = 0, kEarly = 1, kStopped = 2 };

class ChunkExchange {
 public:
  virtual ~ChunkExchange() = default;
  virtual int rank() const = 0;
  virtual int size() const = 0;
  // Process 0: the next chunk result from `from`, or nothing when that
  // process has ended its tracing.
  virtual std::optional<std::vector<char>> receive(int from) = 0;
  // Other processes: a chunk result, in chunk order; then end(), saying how
  // tracing ended.
  virtual void send(const std::vector<char>& bytes) = 0;
  virtual void end(PartnerEnd how) = 0;
  // Process 0, after receive(from) gave nothing: how that process said it
  // ended. A process that ended after its last chunk while chunks were still
  // due traced another run's set-up; one stopped by a signal stops the run.
  virtual PartnerEnd ended(int from) const = 0;
  // Every process's digest of its set-up, by rank (all processes call it).
  virtual std::vector<std::uint64_t> all_digests(std::uint64_t mine) = 0;
  // Process 0, after its merge: tells the others to stop and takes what they
  // still send until each has ended.
  virtual void finish() = 0;
  // Other processes: whether process 0 has said to stop (consumes the word);
  // wait_stop() blocks for it when it has not come yet.
  virtual bool stop_said() = 0;
  virtual void wait_stop() = 0;
};

// The MPI exchange when the program runs under mpirun and was built with MPI,
// otherwise nothing. Initialises MPI on first use; finalize_exchange() ends it.
ChunkExchange* mpi_exchange();
void finalize_exchange();
// Ends every process of the run at once (after an error on one of them).
[[noreturn]] void abort_exchange(int code);

}  // namespace korva
