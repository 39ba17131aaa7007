SET client_min_messages = warning;

-- What each order item has produced: its production box rows (lote_entrada with producao = 1)
-- counted and weighed. Kept by a trigger on every write of a box row, whoever writes it, so
-- the station reads an item's produced quantity with one look however many boxes it has.
CREATE TABLE IF NOT EXISTS korva_pcp.item_tabela_pcp_produzido (
    id_item_tabela_pcp numeric PRIMARY KEY,
    caixas             numeric NOT NULL DEFAULT 0,
    peso               numeric NOT NULL DEFAULT 0
);

CREATE OR REPLACE FUNCTION korva_pcp.item_tabela_pcp_produzido_conta()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') AND OLD.producao = 1 AND OLD.id_item_tabela_pcp IS NOT NULL THEN
        UPDATE korva_pcp.item_tabela_pcp_produzido
        SET caixas = caixas - 1,
            peso = peso - coalesce(OLD.peso, 0)
        WHERE id_item_tabela_pcp = OLD.id_item_tabela_pcp;
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') AND NEW.producao = 1 AND NEW.id_item_tabela_pcp IS NOT NULL THEN
        INSERT INTO korva_pcp.item_tabela_pcp_produzido AS t (id_item_tabela_pcp, caixas, peso)
        VALUES (NEW.id_item_tabela_pcp, 1, coalesce(NEW.peso, 0))
        ON CONFLICT (id_item_tabela_pcp) DO UPDATE
        SET caixas = t.caixas + 1,
            peso = t.peso + EXCLUDED.peso;
    END IF;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION korva_pcp.item_tabela_pcp_produzido_conta() FROM PUBLIC;

CREATE OR REPLACE TRIGGER lote_entrada_item_produzido
    AFTER INSERT OR DELETE OR UPDATE OF producao, peso, id_item_tabela_pcp
    ON korva_pcp.lote_entrada
    FOR EACH ROW EXECUTE FUNCTION korva_pcp.item_tabela_pcp_produzido_conta();

-- Applying the schema puts the figures right again (rows written while the trigger was off,
-- a TRUNCATE, a restore).
INSERT INTO korva_pcp.item_tabela_pcp_produzido AS t (id_item_tabela_pcp, caixas, peso)
SELECT le.id_item_tabela_pcp, count(*), coalesce(sum(le.peso), 0)
FROM korva_pcp.lote_entrada le
WHERE le.producao = 1
  AND le.id_item_tabela_pcp IS NOT NULL
GROUP BY le.id_item_tabela_pcp
ON CONFLICT (id_item_tabela_pcp) DO UPDATE
SET caixas = EXCLUDED.caixas,
    peso = EXCLUDED.peso;
UPDATE korva_pcp.item_tabela_pcp_produzido t
SET caixas = 0,
    peso = 0
WHERE NOT EXISTS (SELECT
                  FROM korva_pcp.lote_entrada le
                  WHERE le.id_item_tabela_pcp = t.id_item_tabela_pcp
                    AND le.producao = 1);
