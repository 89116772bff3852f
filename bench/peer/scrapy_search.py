#!/usr/bin/python3
"""The Scrapy spider a user would write instead of `quillon-cli search` over one city.

Does the job of peer_search.py with Scrapy (Debian's python3-scrapy): all result pages of
one city requested at once as far as the concurrency settings allow, each read with parsel
selectors, every member's account name decoded, blog and e-mail address derived and, with
a database, the rows of each page inserted by an item pipeline with one commit per page.
Pages are stored in page order whatever order they arrive in, so the table holds the rows
quillon-cli stores for the same job, in the same order. Runs as a standalone script
(CrawlerProcess), not inside a Scrapy project.

    scrapy_search.py --base-url URL --province P --city C --pages N (--db FILE | --no-db)
        [--concurrency 16] [--per-domain 8] [--autothrottle [--autothrottle-target T]
        [--autothrottle-start-delay S]]

Prints "pages N, rows R, failed F" at the end; exits 1 when a page could not be read.
"""

import argparse
import base64
import html
import re
import sqlite3
import sys

import scrapy
from scrapy.crawler import CrawlerProcess

TOKEN = re.compile(r"openurl\('([^']*)','profile'\)")


def percent_encode(text):
    # The directory is asked with every UTF-8 byte escaped, ASCII included.
    return "".join("%%%02X" % b for b in text.encode("utf-8"))


def page_url(base, province, city, index):
    return "%sfindFriend.do?index=%d&type=5&province=%s&city=%s" % (
        base, index, percent_encode(province), percent_encode(city))


def account_name(token):
    # Plain base64 of the name's bytes, one character per byte (the directory may put
    # blanks before a token).
    return base64.b64decode(token.strip()).decode("latin-1")


def inner_html(selector):
    # The nickname as the page carries it: text with its entities, as BeautifulSoup gives it
    # back (&, < and > escaped, quotes as they are), elements as the parser writes them.
    return "".join(html.escape(node.root, quote=False) if isinstance(node.root, str)
                   else node.get() for node in selector.xpath("node()"))


def record(name, nick, base, mail_domain):
    at = name.rfind("@")
    if at < 0:
        mail = name + "@" + mail_domain
    elif "." not in name[at:]:
        mail = name + ".com"
    else:
        mail = name
    return name, nick, base + name, mail


class MemberPagesSpider(scrapy.Spider):
    name = "member_pages"

    def __init__(self, options, **kwargs):
        super().__init__(**kwargs)
        self.options = options
        self.failed = []

    def start_requests(self):
        o = self.options
        for index in range(1, o.pages + 1):
            # Scrapy's scheduler is last in, first out: the priority asks for page order.
            yield scrapy.Request(page_url(o.base_url, o.province, o.city, index),
                                 callback=self.parse_page, errback=self.page_failed,
                                 priority=-index, cb_kwargs={"index": index},
                                 dont_filter=True)

    def parse_page(self, response, index):
        rows = []
        if response.body:
            friends = response.css("#friendList")
            if not friends:
                raise ValueError("page %d without friendList" % index)
            for item in friends[0].css("li"):
                anchor = item.css("a[onclick]")
                if not anchor:
                    continue
                found = TOKEN.search(anchor[0].attrib["onclick"])
                if found is None:
                    continue
                nick = inner_html(anchor[0]).split("|", 1)[0]
                rows.append(record(account_name(found.group(1)), nick, self.options.base_url,
                                   self.options.mail_domain))
        yield {"page": index, "rows": rows}

    def page_failed(self, failure):
        index = failure.request.cb_kwargs["index"]
        self.failed.append(index)
        self.logger.error("page %d failed: %s", index, failure.getErrorMessage())


class PageOrderSQLitePipeline:
    """Stores each page's rows in one transaction, in page order: a page that arrives early
    waits until the pages before it are stored (or known to have failed)."""

    def __init__(self, options):
        self.options = options
        self.waiting = {}
        self.next_page = 1
        self.pages = 0
        self.rows = 0
        self.db = None

    @classmethod
    def from_crawler(cls, crawler):
        return cls(crawler.settings["PEER_OPTIONS"])

    def open_spider(self, spider):
        if self.options.db:
            table = '"%s"' % self.options.city.replace('"', '""')
            self.db = sqlite3.connect(self.options.db, isolation_level=None)
            self.db.execute("CREATE TABLE IF NOT EXISTS %s (Username Text, Nick Text, URL Text, "
                            "EMail Text)" % table)
            self.insert = "INSERT INTO %s VALUES (?, ?, ?, ?)" % table

    def process_item(self, item, spider):
        self.waiting[item["page"]] = item["rows"]
        self.flush(spider, ended=False)
        return item

    def flush(self, spider, ended):
        while self.next_page <= self.options.pages:
            if self.next_page in self.waiting:
                self.store(self.waiting.pop(self.next_page))
            elif not (ended or self.next_page in spider.failed):
                return
            self.next_page += 1

    def store(self, rows):
        self.pages += 1
        self.rows += len(rows)
        if self.db is None:
            return
        self.db.execute("BEGIN")
        self.db.executemany(self.insert, rows)
        self.db.execute("COMMIT")

    def close_spider(self, spider):
        self.flush(spider, ended=True)
        if self.db is not None:
            self.db.close()
        spider.crawler.stats.set_value("peer/pages", self.pages)
        spider.crawler.stats.set_value("peer/rows", self.rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--mail-domain", default="example.com")
    parser.add_argument("--province", required=True)
    parser.add_argument("--city", required=True)
    parser.add_argument("--pages", type=int, default=5)
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--db")
    target.add_argument("--no-db", action="store_true")
    parser.add_argument("--concurrency", type=int, default=16, help="CONCURRENT_REQUESTS")
    parser.add_argument("--per-domain", type=int, default=8,
                        help="CONCURRENT_REQUESTS_PER_DOMAIN")
    parser.add_argument("--autothrottle", action="store_true", help="AUTOTHROTTLE_ENABLED")
    parser.add_argument("--autothrottle-target", type=float, default=1.0,
                        help="AUTOTHROTTLE_TARGET_CONCURRENCY")
    parser.add_argument("--autothrottle-start-delay", type=float, default=5.0,
                        help="AUTOTHROTTLE_START_DELAY (seconds)")
    args = parser.parse_args()
    if args.pages < 1 or args.concurrency < 1 or args.per_domain < 1:
        parser.error("--pages, --concurrency and --per-domain must be 1 or more")

    process = CrawlerProcess(settings={
        "PEER_OPTIONS": args,
        "ITEM_PIPELINES": {__name__ + ".PageOrderSQLitePipeline": 300},
        "CONCURRENT_REQUESTS": args.concurrency,
        "CONCURRENT_REQUESTS_PER_DOMAIN": args.per_domain,
        "AUTOTHROTTLE_ENABLED": args.autothrottle,
        "AUTOTHROTTLE_TARGET_CONCURRENCY": args.autothrottle_target,
        "AUTOTHROTTLE_START_DELAY": args.autothrottle_start_delay,
        "DOWNLOAD_TIMEOUT": 30,
        "USER_AGENT": "Mozilla/4.0",
        "ROBOTSTXT_OBEY": False,
        "COOKIES_ENABLED": False,
        "TELNETCONSOLE_ENABLED": False,
        "LOG_LEVEL": "WARNING",
        "REQUEST_FINGERPRINTER_IMPLEMENTATION": "2.7",
    })
    crawler = process.create_crawler(MemberPagesSpider)
    process.crawl(crawler, options=args)
    process.start()
    spider_failed = len(crawler.spider.failed) if crawler.spider else args.pages
    pages = crawler.stats.get_value("peer/pages", 0)
    errors = crawler.stats.get_value("spider_exceptions/ValueError", 0)
    print("pages %d, rows %d, failed %d" % (pages, crawler.stats.get_value("peer/rows", 0),
                                            args.pages - pages))
    return 0 if pages == args.pages and not spider_failed and not errors else 1


if __name__ == "__main__":
    sys.exit(main())
