#pragma once
// Reading back what reached the private CUPS scheduler of the printing tests
// (scripts/cups-test-server): a job's attributes from the server itself, and
// its document from the spool folder, where PreserveJobFiles keeps it.
// Header-only, as it needs libcups, which only the printing tests link.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "TestSupport.h"

namespace kdtest {

// True when the tests run against the private scheduler.
inline bool HaveCupsServer() { return std::getenv("CUPS_SERVER") != nullptr; }

// Every attribute of job `jobId` as text, by name; empty when the server does
// not know the job.
inline std::map<std::string, std::string> CupsJobAttributes(int jobId) {
  std::map<std::string, std::string> values;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  const char* all = "all";
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &all);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  if (response == nullptr) return values;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
    if (ippGetName(a) == nullptr) continue;
    char text[2048];
    ippAttributeString(a, text, sizeof text);
    values[ippGetName(a)] = text;
  }
  ippDelete(response);
  return values;
}

// The newest job named `title` on the server, 0 when there is none. Tests
// run in parallel: each names its jobs after itself.
inline int NewestCupsJob(const std::string& title) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < count; ++i) {
    if (jobs[i].title != nullptr && title == jobs[i].title) newest = std::max(newest, jobs[i].id);
  }
  cupsFreeJobs(count, jobs);
  return newest;
}

// The name of the running test, for its jobs.
inline std::string TestJobName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// The first document of job `jobId` as the server spooled it; empty when it
// kept none.
inline std::string CupsJobDocument(int jobId) {
  const char* spool = std::getenv("KD_CUPS_SPOOL");
  if (spool == nullptr) return std::string();
  char name[32];
  std::snprintf(name, sizeof name, "d%05d-001", jobId);
  const std::filesystem::path path = std::filesystem::path(spool) / name;
  return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
}

}  // namespace kdtest
