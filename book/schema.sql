-- Tables of the opening book: positions keyed by their move sequence and
-- their hash, and the evaluated moves of some of them.
CREATE TABLE position (
    id INTEGER PRIMARY KEY,
    pos TEXT UNIQUE NOT NULL,
    hash INTEGER
);
CREATE INDEX position_hash ON position (hash);

CREATE TABLE book (
    position INTEGER REFERENCES position (id),
    move TEXT,
    forecast INTEGER,
    searchdepth INTEGER,
    eval_version INTEGER,
    folded_forecast INTEGER,
    folded_depth INTEGER
);
CREATE INDEX book_position ON book (position);
