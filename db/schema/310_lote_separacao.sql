SET client_min_messages = warning;

-- Separation lots: the boxes of a product and production date sent to a destination that
-- separates its production, grouped by weight (korva_pec.destino_abate). Ids come from
-- korva_pcp.sq_lote_separacao. situacao: 'A' open, 'F' closed.
CREATE TABLE IF NOT EXISTS korva_pcp.lote_separacao (
    id_lote_separacao  numeric PRIMARY KEY,
    codigo_empresa     numeric,
    data_lote          timestamp NOT NULL,   -- production date, no time
    sequencial_produto numeric NOT NULL,
    sequencia_lote     numeric,              -- 1, 2, ... among all lots of the date
    peso_limite_lote   numeric,
    peso_produzido     numeric NOT NULL DEFAULT 0,
    total_amostras     numeric,
    situacao           text NOT NULL DEFAULT 'A'
);
-- the current lot of a product and date is its highest id: read from the index alone
DROP INDEX IF EXISTS korva_pcp.lote_separacao_data_produto_ix;
CREATE INDEX IF NOT EXISTS lote_separacao_data_produto_id_ix
    ON korva_pcp.lote_separacao (data_lote, sequencial_produto, id_lote_separacao);
CREATE UNIQUE INDEX IF NOT EXISTS lote_separacao_data_sequencia_ux
    ON korva_pcp.lote_separacao (data_lote, sequencia_lote);

-- Stations read the highest sequence of the date and insert the next one; two stations doing
-- so at once would collide. The insert therefore waits for any other insert of the same date
-- and, when the sequence it brings is missing or already taken, takes the next free one.
CREATE OR REPLACE FUNCTION korva_pcp.lote_separacao_numera()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    NEW.data_lote := date_trunc('day', NEW.data_lote);
    PERFORM pg_advisory_xact_lock(hashtext('korva_pcp.lote_separacao'),
                                  NEW.data_lote::date - date '2000-01-01');
    IF NEW.sequencia_lote IS NULL OR EXISTS (
        SELECT FROM korva_pcp.lote_separacao ls
        WHERE ls.data_lote = NEW.data_lote
          AND ls.sequencia_lote = NEW.sequencia_lote) THEN
        SELECT coalesce(max(ls.sequencia_lote), 0) + 1
        INTO NEW.sequencia_lote
        FROM korva_pcp.lote_separacao ls
        WHERE ls.data_lote = NEW.data_lote;
    END IF;
    RETURN NEW;
END
$$;

CREATE OR REPLACE TRIGGER lote_separacao_numeracao
    BEFORE INSERT ON korva_pcp.lote_separacao
    FOR EACH ROW EXECUTE FUNCTION korva_pcp.lote_separacao_numera();

-- The station's inserts leave origem_automatica out; its day's list shows only automated rows.
ALTER TABLE korva_pcp.producao_automatica ALTER COLUMN origem_automatica SET DEFAULT 1;
