#pragma once
// The headers of the article on display, kept by the main frame and read by replies.

#include <string>

class CArticleHeaders
{
public:
    std::string subject;
    std::string from;
    std::string replyTo;
    std::string date;
    std::string newsgroups;
    std::string followupTo;
    std::string messageId; // with its angle brackets, as the article carries it
    std::string references;
};
