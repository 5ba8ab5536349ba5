// program_end.cpp -- the end of a run, for both programs: end_program
// throws ProgramEnd, which run_dexar, run_tralex (and so main), the fuzz
// targets and the tests catch.
//
// Ending must work when memory has run out -- an out-of-memory message is
// often the last thing a run prints.  But a thrown object lives in storage
// that the C++ run time takes from the heap at the throw (the Itanium C++
// ABI's __cxa_allocate_exception, which falls back to a small emergency
// pool that is itself allocated at start-up and may be missing), and when it
// gets none the run time aborts the program.  So the storage of the
// ProgramEnd object is allocated ahead, when a run starts
// (prepare_program_end), and end_program constructs the object there and
// throws it with __cxa_throw, which allocates nothing.  The run time frees
// the object when the catch ends; the next run prepares another.  An
// end_program without a prepared object (a unit test calling a part of the
// program directly) throws in the ordinary way.
//
// __cxa_allocate_exception itself aborts when it finds no memory, so the
// preparation first asks the heap for a block well above the object's size
// and gives it back at once: the block is there for the allocation that
// follows, and when it is not to be had, the run reports its own
// out-of-memory result instead of being aborted.

#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "run/run.h"

namespace {

// Well above the exception header of the run time and a ProgramEnd.
constexpr size_t PROBE_BYTES = 4096;

// The storage of the next ProgramEnd, or null.
void* g_prepared_end = nullptr;

}  // namespace

bool prepare_program_end() {
    if (g_prepared_end != nullptr) return true;
    void* probe = std::malloc(PROBE_BYTES);
    if (probe == nullptr) return false;
    std::free(probe);
    g_prepared_end = abi::__cxa_allocate_exception(sizeof(ProgramEnd));
    return true;
}

[[noreturn]] void end_program(int status) {
    void* storage = g_prepared_end;
    if (storage == nullptr) throw ProgramEnd{status};
    g_prepared_end = nullptr;
    ::new (storage) ProgramEnd{status};
    // ProgramEnd is trivially destructible: no destructor to run.
    abi::__cxa_throw(storage, const_cast<std::type_info*>(&typeid(ProgramEnd)), nullptr);
}
