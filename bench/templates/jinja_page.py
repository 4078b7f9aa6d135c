"""Renders bench/templates/page.jinja with the same 1,000 rows as the C++
benchmark and prints the rows rendered per second, single-threaded."""

import pathlib
import sys
import time

import jinja2

ROWS = 1000


def rows():
    return [
        {
            "id": i,
            "name": f"Customer {i} <{i % 7}> & Co",
            "email": f"user{i}@example.com",
            "amount": i * 1.25,
            "notes": f'Note with "quotes" & <tags> #{i}',
            "overdue": i % 3 == 0,
        }
        for i in range(ROWS)
    ]


def main():
    here = pathlib.Path(__file__).parent
    env = jinja2.Environment(
        loader=jinja2.FileSystemLoader(str(here)), autoescape=True
    )
    page = env.get_template("page.jinja")
    data = {"title": "Quotes & <Orders>", "rows": rows()}
    size = len(page.render(**data))
    best = 0.0
    for _ in range(5):
        runs = 0
        start = time.perf_counter()
        while time.perf_counter() - start < 1.0:
            page.render(**data)
            runs += 1
        elapsed = time.perf_counter() - start
        best = max(best, runs * ROWS / elapsed)
    print(f"jinja2 {jinja2.__version__}: {best:.0f} rows/s (page {size} bytes)")
    print(f"ROWS_PER_SECOND {best:.0f}")


if __name__ == "__main__":
    sys.exit(main())
