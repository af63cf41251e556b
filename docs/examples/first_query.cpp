// Opens a folder as a database, creates a table, fills it and totals it with
// SQL, all through the components that the program itself uses.
// Usage: first_query <folder>   (the folder must exist; its table is replaced)

#include <cstdio>

#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: first_query <folder>\n"), 2;
  korval::TKORVALDatabase books;
  books.SetDatabaseName("books");
  books.SetDirectory(argv[1]);
  books.Execute("DROP TABLE IF EXISTS lines");
  books.Execute("CREATE TABLE lines (slip INTEGER, account CHAR(5), amount MONEY,"
                " PRIMARY KEY (slip))");
  books.Execute("INSERT INTO lines VALUES (1, '1110', 5000)");
  books.Execute("INSERT INTO lines VALUES (2, '1110', 1200)");
  books.Execute("INSERT INTO lines VALUES (3, '5110', 800)");
  korval::TKORVALQuery query;
  query.SetDatabaseName("books");
  query.SetSQL("SELECT account, SUM(amount) AS total FROM lines GROUP BY account");
  for (query.Open(); !query.Eof(); query.Next()) {
    std::printf("%s %s\n", query.FieldByName("account")->AsString().c_str(),
                query.FieldByName("total")->AsString().c_str());
  }
}
