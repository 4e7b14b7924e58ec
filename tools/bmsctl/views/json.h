// One JSON document written to a stream as it is built: compact, on one line, with the commas
// and the escapes taken care of.
#pragma once

#include <stdio.h>

#include <string>

namespace bmsctl {

class JsonWriter {
  public:
    explicit JsonWriter(FILE *out) : out_(out) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // Names the member whose value comes next.
    JsonWriter &Key(const char *key);
    // Text as JSON wants it: UTF-8, a byte that is not part of a valid sequence written as
    // U+FFFD, so that any attribute's bytes make a valid document.
    void String(const std::string &text);
    void Number(long long value);
    // A number already written as JSON writes one: "-0.5", "3.987".
    void NumberText(const std::string &number);
    void Bool(bool value);
    void Null();
    // Ends the document's line.
    void Finish();

  private:
    void BeforeValue();
    void Text(const std::string &text);

    FILE *out_;
    bool comma_ = false;  // whether the next value or member follows another
};

// A view's report: with --json (as_json), the one document that write adds to standard output,
// else the text print gives.
template <typename Print, typename Write>
void Report(bool as_json, Print print, Write write) {
    if (as_json) {
        JsonWriter json(stdout);
        write(&json);
        json.Finish();
    } else {
        print();
    }
}

}  // namespace bmsctl
