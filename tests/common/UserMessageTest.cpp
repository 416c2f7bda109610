#include "common/UserMessage.h"

#include "common/ImageTypes.h"

#include <gtest/gtest.h>

#include <itkImage.h>
#include <itkMacro.h>
#include <itkRegionOfInterestImageFilter.h>

#include <exception>
#include <functional>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Throws as the image library's own classes do: itkExceptionMacro puts the
// throw site, "ITK ERROR:" and "Name(0x...): " around the text.
class LibraryObject {
public:
    const char* GetNameOfClass() const { return "ImageFileReader"; }
    [[noreturn]] void fail(const std::string& text) const { itkExceptionMacro(<< text); }
};

// What a worker thread's failure looks like once the library passes it on:
// the outer exception's text ends with the inner one's whole what().
[[noreturn]] void failInAWorker(const std::function<void()>& worker)
{
    try {
        worker();
    } catch (const itk::ExceptionObject& inner) {
        LibraryObject().fail(std::string("Exception occurred during SingleMethodExecute\n") + inner.what());
    }
    throw std::logic_error("the worker did not fail");
}

// The library's own refusal of a region of interest past the image.
void cropPastTheImage()
{
    auto image = Common::FloatImage::New();
    Common::FloatImage::SizeType size;
    size.Fill(4);
    image->SetRegions(size);
    image->Allocate(true);
    using Crop = itk::RegionOfInterestImageFilter<Common::FloatImage, Common::FloatImage>;
    auto crop = Crop::New();
    crop->SetInput(image);
    Common::FloatImage::IndexType start;
    start.Fill(2);
    crop->SetRegionOfInterest(Common::FloatImage::RegionType(start, size));
    crop->Update();
}

std::function<void()> libraryFailure(const std::string& text)
{
    return [text] { LibraryObject().fail(text); };
}

const std::string kRegionOutside = "Requested region is (at least partially) outside the largest possible region.";

}  // namespace

// An image-library exception shows the cause alone, one line; any other
// exception its own text, joined into one line when it has several.
TEST(UserMessage, GivesTheCauseOnOneLine)
{
    struct Case {
        std::string what;
        std::function<void()> action;
        std::string message;
        bool library = true;
    };
    const std::string noReason = "The image library failed without giving a reason (ExceptionObject)";
    const std::vector<Case> cases = {
        {"an object's failure", libraryFailure("Inputs do not occupy the same physical space!"),
         "Inputs do not occupy the same physical space!"},
        {"several lines: the first says it",
         libraryFailure("Could not create IO object for reading file /data/a.nii\n  Tried to create one of the "
                        "following:\n    NiftiImageIO\n  You probably failed to set a file suffix.\n"),
         "Could not create IO object for reading file /data/a.nii"},
        {"Windows line breaks and blanks around", libraryFailure("\r\n  The file doesn't exist. \r\n  \r\n"),
         "The file doesn't exist."},
        // The reader's file checks name the file on a line of their own.
        {"a file named on a line of its own", libraryFailure("The file doesn't exist. \nFilename = /data/a b.nii\n"),
         "The file doesn't exist: /data/a b.nii"},
        {"a file named after a colon", libraryFailure("The file couldn't be opened for reading. \nFilename: /d/a.nii"),
         "The file couldn't be opened for reading: /d/a.nii"},
        {"a file the cause names already", libraryFailure("Could not read /data/a.nii:\nFileName: /data/a.nii\n"),
         "Could not read /data/a.nii:"},
        {"a failure of no object", [] { itkGenericExceptionMacro(<< "Cannot allocate 12 bytes"); },
         "Cannot allocate 12 bytes"},
        {"another kind of library exception",
         [] { itkSpecializedMessageExceptionMacro(RangeError, << "Index [9, 0, 0] is outside the image"); },
         "Index [9, 0, 0] is outside the image"},
        {"the library's own region refusal", cropPastTheImage, kRegionOutside},
        {"a worker's failure passed on", [] { failInAWorker(libraryFailure("Bad spacing\nmore")); }, "Bad spacing"},
        {"a worker's region refusal passed on", [] { failInAWorker(cropPastTheImage); }, kRegionOutside},
        {"no description", [] { throw itk::ExceptionObject(__FILE__, __LINE__); }, noReason},
        {"an empty text", libraryFailure(""), noReason},
        {"a text naming a file and line of its own", libraryFailure("Expected 3 got 4 at image.nii:12:"),
         "Expected 3 got 4 at image.nii:12:"},

        {"plain", [] { throw std::runtime_error("Failed to load input image: /data/a.nii"); },
         "Failed to load input image: /data/a.nii", false},
        {"library-like text is no library exception",
         [] { throw std::runtime_error("/src/itkX.cxx:3: ITK ERROR: X(0x1): kept"); },
         "/src/itkX.cxx:3: ITK ERROR: X(0x1): kept", false},
        {"blanks and tabs stay", [] { throw std::invalid_argument("  two\tparts  "); }, "  two\tparts  ", false},
        {"lines joined", [] { throw std::runtime_error("first\nsecond\r\n\r\nthird\n"); }, "first second third", false},
        {"only line breaks", [] { throw std::runtime_error("\n\r\n"); }, "", false},
        {"standard library", [] { throw std::bad_alloc(); }, std::bad_alloc().what(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.action();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::exception& error) {
            const std::string message = Common::errors::userMessage(error);
            EXPECT_EQ(message, c.message);
            // userText keeps the lines of any other exception for the batch log.
            EXPECT_EQ(Common::errors::userText(error), c.library ? c.message : std::string(error.what()));
            if (c.library) {
                // The library's own text carries what users must never see.
                const std::string libraryText = error.what();
                EXPECT_TRUE(std::regex_search(libraryText, std::regex(R"(\.[a-z]+:[0-9]+:\n)"))) << libraryText;
                for (const char* hidden : {"\n", "\r", "ITK ERROR", "(0x", ".cpp:", ".cxx:", ".hxx:"}) {
                    EXPECT_EQ(message.find(hidden), std::string::npos) << hidden;
                }
            }
        }
    }
}
