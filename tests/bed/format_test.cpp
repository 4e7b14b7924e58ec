// The bed format as bmsctl writes it and bmsbed reads it: whatever a device holds, what is
// written reads back as the same device and the same step.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed/description.h"
#include "bed/escape.h"
#include "bed/timeline.h"
#include "bed/uevent.h"
#include "support/files.h"

namespace bms::test {
namespace {

// Every byte once, in order.
std::string EveryByte() {
    std::string bytes;
    // The counter is an int, as an unsigned char would wrap from 255 to 0 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Each text goes through Escape and Unescape twice, once for each value of the spaces flag. The
// samples are the awkward ones: a trailing newline, doubled and outer spaces, and text that
// already looks like an escape, whose backslashes must come back as backslashes and not as the
// letter A.
TEST(BedFormatTest, EscapedTextIsOnePrintableWordAndUnescapesToItsBytes) {
    for (const std::string &bytes :
         {EveryByte(), std::string("Full\n"), std::string(" a  b "), std::string("\\x41\\")}) {
        for (const bool spaces : {false, true}) {
            const std::string escaped = bed::Escape(bytes, spaces);
            for (const char c : escaped) {
                // 0x21 to 0x7e is printable ASCII without the space, which may stay as it is only
                // when spaces is false. A raw byte such as 0xff fails whether char is signed (-1,
                // below 0x21) or unsigned (255, above 0x7e).
                EXPECT_TRUE((c >= 0x21 && c <= 0x7e) || (!spaces && c == ' '))
                    << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in "
                    << escaped;
            }
            std::string back;
            std::string why;
            ASSERT_TRUE(bed::Unescape(escaped, &back, &why)) << escaped << ": " << why;
            EXPECT_EQ(back, bytes) << escaped;
        }
    }
}

class BedFormatFiles : public ::testing::Test {
  protected:
    // Sends a description through a real file and returns what the reader makes of it. The check
    // is an EXPECT because gtest's fatal assertions need a function that returns void; a failure
    // prints the written file.
    bed::Description Written(const bed::Description &description) {
        const std::string file = dir_.Join("bed.umockdev");
        WriteFile(file, bed::WriteDescription(description));
        bed::Description read;
        std::string why;
        EXPECT_TRUE(bed::ReadDescription(file, &read, &why)) << why << "\n" << ReadFile(file);
        return read;
    }

    TempDir dir_;
};

TEST_F(BedFormatFiles, AWrittenDescriptionReadsBackAsTheSameDevices) {
    bed::Description description;
    bed::Device supply;
    supply.path = "/devices/platform/soc/soc:gauge/power_supply/battery";
    supply.subsystem = "power_supply";
    // The value has an '=' and a space of its own, so the key must end at the first '=' and the
    // rest be kept whole.
    supply.properties = {{"SUBSYSTEM", "power_supply"}, {"DRIVER", "gauge =x"}};
    supply.attributes = {{"type", "Battery\n"},
                         {"model_name", " padded\tand\\slashed \n"},
                         {"raw", EveryByte()},
                         {"empty", ""},
                         {"power/control", "auto\n"}};
    supply.links = {{"device", "../../../soc:gauge"}};
    bed::Device node;
    node.path = "/devices/virtual/misc/vqr";
    node.subsystem = "misc";
    node.properties = {{"SUBSYSTEM", "misc"}};
    node.node = "vqr";
    // The length is given because the content starts with a NUL, at which a plain C string would
    // end and leave it empty.
    node.node_content = std::string("\0\xff\x7f", 3);
    node.node_links = {"diag/vqr", "vqr0"};
    // Only a path is set, so an empty subsystem, empty lists and no node have to read back as
    // empty too.
    bed::Device bare;
    bare.path = "/devices/virtual/thermal/thermal_zone0";
    description.devices = {supply, node, bare};

    const bed::Description read = Written(description);
    // Fatal, since the loop below indexes both lists with the same i.
    ASSERT_EQ(read.devices.size(), description.devices.size());
    for (size_t i = 0; i < read.devices.size(); ++i) {
        const bed::Device &want = description.devices[i];
        const bed::Device &got = read.devices[i];
        EXPECT_EQ(got.path, want.path);
        EXPECT_EQ(got.subsystem, want.subsystem) << want.path;
        EXPECT_EQ(got.properties, want.properties) << want.path;
        EXPECT_EQ(got.attributes, want.attributes) << want.path;
        EXPECT_EQ(got.links, want.links) << want.path;
        EXPECT_EQ(got.node, want.node) << want.path;
        EXPECT_EQ(got.node_content, want.node_content) << want.path;
        EXPECT_EQ(got.node_links, want.node_links) << want.path;
    }
}

TEST_F(BedFormatFiles, WrittenStepsReadBackAsTheSameSteps) {
    bed::Description description;
    bed::Device supply;
    supply.path = "/devices/platform/usb";
    supply.subsystem = "power_supply";
    supply.properties = {{"SUBSYSTEM", "power_supply"}};
    supply.attributes = {{"online", "1\n"}};
    description.devices = {supply};
    // The steps are read against this read-back description. It must stay unchanged from here on,
    // as usb points into its devices and is compared by address below.
    description = Written(description);
    const bed::Device *usb = &description.devices[0];

    // The remove and the add come before the first set, because a set on a device that is not in
    // the bed at that point is refused.
    std::vector<bed::Step> steps(5);
    steps[0].verb = bed::Verb::kRemove;
    steps[0].path = usb->path;
    steps[1].verb = bed::Verb::kAdd;
    steps[1].path = usb->path;
    steps[2].verb = bed::Verb::kSet;
    steps[2].path = "/sys" + usb->path + "/online";
    steps[2].value = EveryByte();
    steps[3].verb = bed::Verb::kUevent;
    steps[3].payload = bed::UeventPayload(
        "change", usb->path, {"POWER_SUPPLY_ONLINE=0", "MODEL=a b\\c", "RAW=\x01\xfe"});
    steps[4].verb = bed::Verb::kSet;
    steps[4].path = steps[2].path;
    // Outer spaces belong to the value, so the reader may not trim the line.
    steps[4].value = " 0 \n";
    std::string text;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Each at a whole millisecond, as record takes them: 0, 1.001, 2.002 ... seconds.
        steps[i].offset_ns = static_cast<int64_t>(i) * 1001000000;
        text += bed::WriteStep(steps[i]);
    }
    const std::string file = dir_.Join("bed.timeline");
    WriteFile(file, text);
    bed::Timeline timeline;
    std::string why;
    ASSERT_TRUE(bed::ReadTimeline(file, description, &timeline, &why)) << why << "\n" << text;
    ASSERT_EQ(timeline.steps.size(), steps.size()) << text;
    for (size_t i = 0; i < steps.size(); ++i) {
        const bed::Step &got = timeline.steps[i];
        EXPECT_EQ(got.offset_ns, steps[i].offset_ns) << i;
        EXPECT_EQ(got.verb, steps[i].verb) << i;
        // A uevent names its device inside the payload, so its path reads back empty.
        EXPECT_EQ(got.path, steps[i].verb == bed::Verb::kUevent ? "" : steps[i].path) << i;
        EXPECT_EQ(got.value, steps[i].value) << i;
        // Lines count from 1 and each step takes one line, even the one whose value holds
        // newlines: those are written as escapes.
        EXPECT_EQ(got.line, static_cast<int>(i + 1));
        if (steps[i].verb == bed::Verb::kUevent) {
            EXPECT_EQ(got.payload, steps[i].payload);
        } else {
            EXPECT_EQ(got.device, usb) << i;
        }
    }
}

}  // namespace
}  // namespace bms::test
