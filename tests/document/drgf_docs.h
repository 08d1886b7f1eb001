// Small documents of the formats the converting filters' tests need, made
// by the tests themselves: a WordPerfect 5.1 file, a WordPerfect 6 and a
// spreadsheet header, and a one-page PDF (Latin-1 text).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace drgftest {

// A minimal WordPerfect 5.1 document: the prefix FF 'W' 'P' 'C', document
// offset 16 (little-endian), product 1, type 0x0A, version 0.0, four zero
// bytes, then the text (wpd2text needs a dozen bytes of it at least).
inline std::string wp51(const std::string& text) {
  return std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x00\x00\x00\x00\x00\x00", 16) + text;
}

// A WordPerfect 6 header (major version 2) and a few bytes: recognised
// only (a real one needs an index area).
inline std::string wp6() { return std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x02\x01\x00\x00\x00\x00", 16) + "body"; }

// An Excel 4 worksheet's first record: a spreadsheet header.
inline std::string sheet() { return std::string("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10); }

// A one-page PDF showing `text` (Latin-1, no parentheses or backslashes)
// in Helvetica with the WinAnsi encoding, a byte past ASCII written as an
// octal escape, its cross-reference table computed from the objects'
// offsets.
inline std::string pdf(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      shown += c;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      shown += esc;
    }
  }
  const std::string content = "BT /F1 24 Tf 72 700 Td (" + shown + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace drgftest
