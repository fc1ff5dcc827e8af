#include "status_query.h"

#include "code_page.h"
#include "status_fields.h"
#include "status_report.h"

TestVerdict EvaluateStatusReply(const std::uint8_t* buffer, std::size_t count,
                                std::wstring& result) {
    const std::wstring reply = ReplyText(buffer, count);
    const StatusFields status = ParseStatusReply(reply);
    result = status.complete ? StatusReport(status)
                             : std::wstring(L"Failed parsing all fields. Sensor output:\r\n");
    result += reply;
    return status.complete ? TestVerdict::kStatusReported : TestVerdict::kStatusUnparsed;
}

const TestProcedure<kStatusReplyBuffer, kStatusMaxReply>& StatusQueryProcedure() {
    static const TestProcedure<kStatusReplyBuffer, kStatusMaxReply> kProcedure{
        "~%TWUWM.COMD01", {100, 0, 25000, 0, 1000}, EvaluateStatusReply};
    return kProcedure;
}
