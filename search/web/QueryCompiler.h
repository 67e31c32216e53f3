#pragma once
// Compiles an AltaVista search's query and its enabled filters into the one advanced-query
// text that is sent, tested and shown.

#include <string>

class CAVNewsSearchDef;

// out = the query unchanged when no filter is on; else "(" + query + ")" followed by one
// CR LF-led clause per enabled filter that has words.
void BuildFilteredQuery(std::string& out, const CAVNewsSearchDef& def);

// Splits words at blanks, TABs, CR and LF and joins the terms with separator. A piece that
// begins with a double quote opens a phrase that runs, its words joined by single blanks, to the
// next piece ending with a quote; a piece that begins and ends with one is a whole phrase; a
// phrase left open is closed at the end.
std::string JoinFilterWords(const std::string& words, const std::string& separator);
