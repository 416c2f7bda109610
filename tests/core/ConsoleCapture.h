/*
 * Swaps the buffers of std::cout and std::cerr for two Tee objects, each appending to its own
 * string and to a shared one. Construction installs them and destruction puts the old buffers
 * back, so nested captures must end in reverse order.
 */
#pragma once

#include <iostream>
#include <streambuf>
#include <string>

namespace RunnerTesting {

// Captures standard output and error while alive: each stream on its own and
// both together in the order written.
class ConsoleCapture {
public:
    ConsoleCapture()
        : outBuffer_(out_, both_), errBuffer_(err_, both_), oldOut_(std::cout.rdbuf(&outBuffer_)),
          oldErr_(std::cerr.rdbuf(&errBuffer_))
    {}
    ~ConsoleCapture()
    {
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
    }
    // A copy's Tee members would still refer to the original's strings, and the streams would be
    // restored twice.
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    const std::string& both() const { return both_; }

private:
    class Tee : public std::streambuf {
    public:
        Tee(std::string& own, std::string& shared) : own_(own), shared_(shared) {}

    protected:
        // No put area is set, so single characters arrive here; not_eof keeps the return value
        // from signalling failure.
        int_type overflow(int_type c) override
        {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                own_ += traits_type::to_char_type(c);
                shared_ += traits_type::to_char_type(c);
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* text, std::streamsize count) override
        {
            own_.append(text, static_cast<std::size_t>(count));
            shared_.append(text, static_cast<std::size_t>(count));
            return count;
        }

    private:
        std::string& own_;
        std::string& shared_;
    };

    // Declaration order matters: the strings must exist before the Tees that refer to them, and
    // the Tees before the old pointers, whose initializers install them.
    std::string out_;
    std::string err_;
    std::string both_;
    Tee outBuffer_;
    Tee errBuffer_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};

}  // namespace RunnerTesting
