#pragma once
// One outgoing news follow-up, built on the composer's stack and handed by pointer to the news
// poster, which uses it only during the call.

#include "search/articles/ArticleHeaders.h"
#include "search/mail/MessageHeader.h"

#include <string>

class COutgoingArticle
{
public:
    const CArticleHeaders* answeredArticle = nullptr; // not owned: the main frame's shown article
    CMessageHeader header;
    std::string signatureFile;
    std::string body;       // the quote first, replaced by the posting dialog's text
    std::string newsServer; // name or dotted address
};
